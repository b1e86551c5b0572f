#pragma once

// Isoforms of a GFF/GTF file read a batch ahead of their consumer, on a
// thread of its own: parsing the input is the one step of a classify run
// that no other thread shares, so it overlaps with everything the consumer
// does besides. kBatchesAhead batches are asked for at any time, so that
// the reader goes on while the consumer waits for a while (for a reference
// to load, say); the queue's one thread serves them in order, so the
// batches come in file order.
//
// The reader thread is owned here and stopped by the destructor, whatever
// it is doing; a reading failure is raised by Next on the consumer's thread.

#include "io/gff/GffReaders.h"
#include "io/gff/Isoform.h"

#include <hxcopper/parallel/WorkQueue.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class IsoformReadAhead
{
public:
    static constexpr std::size_t kBatchSize = 256;
    static constexpr std::size_t kBatchesAhead = 16;

    // Opens the file and starts reading (a failure to open is raised here).
    explicit IsoformReadAhead(const std::string& fileName);

    IsoformReadAhead(const IsoformReadAhead&) = delete;
    IsoformReadAhead& operator=(const IsoformReadAhead&) = delete;

    // The next isoforms in input order; empty at the end. A reading failure
    // is raised here.
    std::vector<Isoform> Next();

private:
    void RequestBatch();

    GffTranscriptReader2 reader_;
    std::deque<std::vector<Isoform>> ready_;
    bool ended_ = false;
    // Last, so that it goes first: its thread may still be reading.
    Parallel::WorkQueue<std::vector<Isoform>> queue_{1, kBatchesAhead};
};

}  // namespace Transcript
}  // namespace Helvix
