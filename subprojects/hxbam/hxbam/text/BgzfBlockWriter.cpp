/*
 * Turns a stream of bytes into BGZF blocks and hands them, in order, to a sink. Write cuts its
 * input into raw blocks; once a batch of them is full, Drain compresses them, on a pool if there
 * is one, and passes them to the sink from the calling thread. Finish drains what is left and adds
 * the end-of-file block. After a failure, or after Finish, further calls return false.
 */
#include <hxbam/text/BgzfBlockWriter.h>
#include <hxcopper/parallel/ThreadPool.h>
#include <hxcopper/publication/WriteFully.h>

#include <htslib/bgzf.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace Helvix {
namespace BAM {

namespace {

// The empty block that ends every BGZF file, as htslib writes and checks it.
constexpr std::array<char, 28> EndOfFileBlock{
    '\x1f', '\x8b', '\x08', '\x04', '\x00', '\x00', '\x00', '\x00', '\x00', '\xff',
    '\x06', '\x00', '\x42', '\x43', '\x02', '\x00', '\x1b', '\x00', '\x03', '\x00',
    '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};

// Blocks compressed at once per thread: enough to keep every thread busy
// while the sink writes, few enough to keep the writer's memory small
// (128 kB a block).
constexpr std::size_t BlocksPerThread = 4;

}  // namespace

struct BgzfBlockWriter::Block
{
    std::vector<char> raw;
    std::vector<char> compressed;
    std::size_t compressedLength = 0;
    bool ok = false;

    // bgzf_compress reads compressedLength as the room available and overwrites it with the size
    // produced, so it is reset on each call.
    void Compress(int level)
    {
        compressed.resize(BGZF_MAX_BLOCK_SIZE);
        compressedLength = compressed.size();
        ok =
            bgzf_compress(compressed.data(), &compressedLength, raw.data(), raw.size(), level) == 0;
    }
};

// With 4 threads a batch is 16 blocks; with 1 it is a single block, compressed on the calling
// thread without a pool.
BgzfBlockWriter::BgzfBlockWriter(Sink sink, int level, std::size_t threads)
    : sink_{std::move(sink)}
    , level_{level}
    , batch_{threads > 1 ? threads * BlocksPerThread : 1}
    , blocks_(batch_)
{
    if (threads > 1) pool_ = std::make_unique<Parallel::ThreadPool>(threads, batch_);
}

BgzfBlockWriter::~BgzfBlockWriter() = default;

// The first digit decides: "w6" gives 6, "w10" gives 1, and "wb" gives -1.
int BgzfBlockWriter::LevelOfMode(std::string_view mode)
{
    const auto digit =
        std::find_if(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digit == mode.end() ? -1 : *digit - '0';
}

BgzfBlockWriter::Sink BgzfBlockWriter::DescriptorSink(int fd)
{
    return [fd](std::string_view bytes) { return Utility::WriteFully(fd, bytes) == 0; };
}

bool BgzfBlockWriter::Write(const void* bytes, std::size_t length)
{
    if (failed_ || finished_) return false;
    const char* from = static_cast<const char*>(bytes);
    while (length > 0) {
        std::vector<char>& raw = blocks_[filled_].raw;
        if (raw.capacity() < BGZF_BLOCK_SIZE) raw.reserve(BGZF_BLOCK_SIZE);
        const std::size_t take = std::min(length, BGZF_BLOCK_SIZE - raw.size());
        raw.insert(raw.end(), from, from + take);
        from += take;
        length -= take;
        // A block counts in filled_ once full, so a partly filled one stays at blocks_[filled_]
        // for the next Write to extend.
        if (raw.size() == BGZF_BLOCK_SIZE && ++filled_ == batch_ && !Drain(false)) return false;
    }
    return true;
}

bool BgzfBlockWriter::Finish()
{
    if (failed_ || finished_) return false;
    finished_ = true;
    if (!Drain(true)) return false;
    // Failed until the sink returns, in case it throws.
    failed_ = true;
    failed_ = !sink_(std::string_view{EndOfFileBlock.data(), EndOfFileBlock.size()});
    return !failed_;
}

bool BgzfBlockWriter::Drain(bool all)
{
    std::size_t count = filled_;
    // The last, partly filled block is not in filled_; an empty one is left out.
    if (all && count < batch_ && !blocks_[count].raw.empty()) ++count;
    if (pool_ && count > 1) {
        compressedBlocks_.store(0);
        for (std::size_t i = 0; i < count; ++i) {
            pool_->Submit([this, i] {
                blocks_[i].Compress(level_);
                compressedBlocks_.fetch_add(1);
            });
        }
        // The tasks use blocks_ and finish in any order, so nothing is sunk until all are counted.
        pool_->WaitUntil([&] { return compressedBlocks_.load() == count; });
    } else {
        for (std::size_t i = 0; i < count; ++i)
            blocks_[i].Compress(level_);
    }
    for (std::size_t i = 0; i < count; ++i) {
        Block& block = blocks_[i];
        if (!block.ok) {
            errno = 0;
            failed_ = true;
            return false;
        }
        // Set beforehand so that a sink that throws also leaves the writer failed.
        failed_ = true;
        if (!sink_(std::string_view{block.compressed.data(), block.compressedLength})) return false;
        failed_ = false;
        block.raw.clear();
    }
    filled_ = 0;
    return true;
}

}  // namespace BAM
}  // namespace Helvix
