#pragma once

// BGZF written by the library itself: the bytes are cut into blocks as
// htslib's own writer cuts them (65,280 bytes each), every block compressed
// with htslib's public bgzf_compress at the level htslib would use, and the
// compressed blocks handed, in order, to a sink the caller owns; Finish
// adds the last block and the empty block that marks a whole file. The
// bytes are the ones htslib's BGZF writer gives for the same stream.
//
// Why not htslib's writer: its close frees the handle only when every step
// succeeds, so a file whose last write or close(2) fails leaves a handle
// that can neither be closed again nor freed, and dropping it meant
// writing into htslib's own structs. Here the file stays the caller's
// (an output file with a descriptor of its own): a failed write is a false
// from the sink, and nothing is left to free but this object.
//
// With threads above 1, up to four blocks per thread are compressed at
// once on a pool the writer owns; the order of the blocks, and so the
// bytes, do not depend on the thread count.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Parallel {
class ThreadPool;
}

namespace BAM {

class BgzfBlockWriter
{
public:
    // Takes the bytes of one or more compressed blocks, in file order;
    // false, with errno set, when they could not all be written. It may
    // throw instead: the writer is then failed just the same.
    using Sink = std::function<bool(std::string_view)>;

    // `level` as zlib counts it, 0 to 9, or -1 for zlib's default.
    BgzfBlockWriter(Sink sink, int level, std::size_t threads = 1);
    ~BgzfBlockWriter();

    BgzfBlockWriter(const BgzfBlockWriter&) = delete;
    BgzfBlockWriter& operator=(const BgzfBlockWriter&) = delete;

    // Both false when a block could not be compressed (errno 0) or the sink
    // failed (its errno); the writer is of no use after that. Finish writes
    // the last block and the end-of-file block; nothing may be written
    // after it.
    bool Write(const void* bytes, std::size_t length);
    bool Finish();

    // The level htslib takes from an open mode such as "wb-1" or "wb6": the
    // first digit of the mode, zlib's default (-1) without one.
    static int LevelOfMode(std::string_view mode);

    // A sink that writes everything to the descriptor, which stays the
    // caller's.
    static Sink DescriptorSink(int fd);

private:
    struct Block;

    // Compresses the full blocks (and the partial last one when `all`) and
    // hands them to the sink.
    bool Drain(bool all);

    Sink sink_;
    int level_;
    std::size_t batch_;
    std::vector<Block> blocks_;  // blocks_[0..filled_] hold data
    std::size_t filled_ = 0;
    // Blocks of the batch compressed so far; read by the thread that waits
    // for the pool, so it outlives the pool's threads.
    std::atomic<std::size_t> compressedBlocks_{0};
    std::unique_ptr<Parallel::ThreadPool> pool_;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace BAM
}  // namespace Helvix
