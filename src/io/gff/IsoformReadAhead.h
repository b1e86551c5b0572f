#pragma once

// Isoforms of a GFF/GTF file read ahead of their consumer: parsing the
// input overlaps with everything the consumer does besides. Batches come in
// file order whichever way the file is read:
//
//   - streaming: a thread of its own reads the file from the top,
//     kBatchSize isoforms per batch, kBatchesAhead batches asked for at any
//     time, so that the reader goes on while the consumer waits for a while
//     (for a reference to load, say);
//   - in pieces: a seekable file is cut into pieces of about pieceBytes,
//     each beginning at a transcript record (where the streaming reader
//     ends the transcript before it too), and the pieces are parsed as
//     tasks of the caller's thread pool, ahead of its other work (they are
//     what the consumer waits on), a batch per piece. A piece's line
//     numbers are counted from the top of the file only when a line is bad,
//     so errors name the same file and line as the streaming reader's.
//
// The streaming thread is owned here and stopped by the destructor, whatever
// it is doing; piece tasks own what they use, so the reader may go first. A
// reading failure is raised by Next on the consumer's thread, after every
// isoform the file holds before the bad line.

#include "io/gff/GffReaders.h"
#include "io/gff/Isoform.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/RangeFile.h>
#include <hxcopper/parallel/ObjectPool.h>
#include <hxcopper/parallel/ThreadPool.h>
#include <hxcopper/parallel/WorkQueue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class IsoformReadAhead
{
public:
    static constexpr std::size_t kBatchSize = 256;
    static constexpr std::size_t kBatchesAhead = 16;
    // Pieces of a quarter MB: about 700 isoforms, enough to outweigh a
    // thread's hand-over and the file's opening, and no larger, because the
    // isoforms in flight (two pieces per thread) are fresh memory whose page
    // faults cost more than the hand-overs they save.
    static constexpr int64_t kPieceBytes = int64_t{256} << 10;
    // Isoforms of a piece get their room at once: about what a quarter MB
    // holds of a typical GTF.
    static constexpr std::size_t kPieceIsoformsGuess = 512;
    // The splitter reads this much after each cut: enough to find the next
    // transcript record of most files, and little enough that the consumer's
    // thread does not read much of each piece a second time.
    static constexpr std::size_t kSplitterBytes = std::size_t{16} << 10;

    // Opens the file and starts reading it from the top on one thread (a
    // failure to open is raised here).
    explicit IsoformReadAhead(const std::string& fileName);

    // Reads a regular file in pieces as tasks of `pool`, which outlives the
    // reader's use (Next waits on it, and raises its failure), with
    // `piecesAhead` pieces asked for at any time (at least one).
    IsoformReadAhead(const std::string& fileName, Parallel::ThreadPool& pool,
                     std::size_t piecesAhead, int64_t pieceBytes = kPieceBytes);

    IsoformReadAhead(const IsoformReadAhead&) = delete;
    IsoformReadAhead& operator=(const IsoformReadAhead&) = delete;

    // The next isoforms in input order; empty at the end. A reading failure
    // is raised here.
    std::vector<Isoform> Next();

    // The bytes of a piece, read whole.
    struct PieceBuffer
    {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    using PieceBuffers = Parallel::ObjectPool<PieceBuffer>;

private:
    // A piece's isoforms, filled by its task, and the failure that ended
    // them if any: a piece's failure waits for the pieces before it, so that
    // the first bad line of the file is the one reported.
    struct Piece
    {
        std::vector<Isoform> isoforms;
        std::exception_ptr failure;
        std::atomic<bool> done{false};
    };
    std::vector<Isoform> NextPiece();

    void RequestBatch();
    void RequestPiece();
    // The offset of the first transcript line that begins at or after
    // `from`, or the file's size when there is none.
    int64_t NextPieceStart(int64_t from);

    const std::string fileName_;
    const bool inPieces_;
    const int64_t pieceBytes_ = 0;
    int64_t fileSize_ = 0;
    int64_t firstPiece_ = 0;  // where the first line begins
    int64_t nextPiece_ = 0;   // where the next piece begins
    BAM::LineReader splitter_;
    // The file the piece tasks read, theirs to share: the reader may go
    // before them.
    std::shared_ptr<const BAM::RangeFile> file_;
    // The pieces' read buffers, kept from piece to piece and shared the same
    // way.
    std::shared_ptr<PieceBuffers> buffers_ = std::make_shared<PieceBuffers>();
    std::string scanned_;  // the splitter's line buffer

    // In pieces: the pool and the pieces asked for, in file order.
    Parallel::ThreadPool* pool_ = nullptr;
    std::deque<std::shared_ptr<Piece>> pieces_;

    std::exception_ptr failure_;  // of a piece, raised by the next call of Next

    // Streaming: the reader and its batches.
    std::unique_ptr<GffTranscriptReader2> reader_;
    std::deque<std::vector<Isoform>> ready_;
    bool ended_ = false;
    // Last, so that it goes first: its thread may still be reading.
    std::unique_ptr<Parallel::WorkQueue<std::vector<Isoform>>> queue_;
};

}  // namespace Transcript
}  // namespace Helvix
