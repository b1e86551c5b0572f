#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxbam/text/RangeFile.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Helvix {
namespace BAM {
namespace {

// What htslib's fetch keeps of a FASTA byte (isgraph in the C locale).
constexpr bool IsBase(unsigned char c) noexcept { return c > 0x20 && c < 0x7f; }

// Where the run of bases from text[i] ends: the first byte from i on that
// is not a base, or size. FASTA text is nearly all bases in lines of 60-80,
// so sixteen bytes are tested at once where the machine can, and each line
// moves in one piece: a 250 Mb sequence came in 0.77x the time of a copy
// byte by byte.
std::size_t EndOfBases(const char* text, std::size_t i, std::size_t size) noexcept
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Compared as signed bytes, 0x80-0xff are below the space: not bases.
        const __m128i bases =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, space), _mm_cmplt_epi8(bytes, del));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(bases)) & 0xffffU;
        if (others != 0) return i + static_cast<std::size_t>(__builtin_ctz(others));
        i += 16;
    }
#endif
    while (i < size && IsBase(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// Appends the bases of text[0, size) to `out`, no more than `limit` of them.
// Each run of bases goes straight from the reading buffer to its place in
// the sequence, so a fetch copies every base once beyond the read.
void AppendBases(const char* text, std::size_t size, std::size_t limit, std::string& out)
{
    std::size_t added = 0;
    std::size_t i = 0;
    while (i < size && added < limit) {
        const std::size_t end = EndOfBases(text, i, size);
        const std::size_t taken = std::min(end - i, limit - added);
        out.append(text + i, taken);
        added += taken;
        i = end + 1;  // past the byte that ended the run
    }
}

// The one sequence fetched ahead, from FetchAhead to the Sequence call
// that takes it (or that came first and fetched it itself).
struct Ahead
{
    enum class State
    {
        FETCHING,
        READY,
        TAKEN
    };
    std::string name;
    State state = State::FETCHING;
    std::string sequence;
    std::exception_ptr failure;
};

}  // namespace

class WholeSequenceFetcher::WholeSequenceFetcherPrivate
{
public:
    explicit WholeSequenceFetcherPrivate(const std::string& filename)
        : checked{std::make_shared<const CheckedFastaIndex>(LoadCheckedFaiIndex(filename))}
        , fastaFilename{filename}
        , names{checked->index.Names()}
    {
        for (const std::string& name : names)
            lengths.emplace(name, static_cast<std::size_t>(checked->index.Entry(name).length));
        if (checked->storage == FastaStorage::BGZF) {
            // The first htslib handle is loaded now, so that a FASTA htslib
            // cannot load fails here rather than at the first fetch.
            readers.push_back(std::make_unique<IndexedFastaReader>(checked));
            return;
        }
        if (!plainFile.Open(filename)) {
            Utility::ThrowFileError("[hxbam] FASTA reader ERROR: ", "open FASTA file", filename,
                                    errno, "FASTA file");
        }
    }

    [[noreturn]] void FetchError(const std::string& name, const std::string& reason) const
    {
        std::ostringstream msg;
        msg << "[hxbam] FASTA reader ERROR: could not fetch sequence: " << name << '\n'
            << "  FASTA file: " << fastaFilename << "\n  reason: " << reason;
        throw std::runtime_error{msg.str()};
    }

    // A parked buffer for `length` bases: the smallest that holds them
    // without growing, else the largest; empty when none is parked or the
    // sequence is too short to be worth one. Parked buffers are kept
    // largest first.
    std::string TakeParked(std::size_t length) const
    {
        if (length < kMinParkedBytes) return {};
        std::lock_guard lock{mutex};
        if (parked.empty()) return {};
        auto best = parked.begin();
        for (auto it = parked.begin(); it != parked.end() && it->capacity() >= length; ++it)
            best = it;
        std::string buffer = std::move(*best);
        parked.erase(best);
        return buffer;
    }

    void Park(std::string&& buffer) const
    {
        buffer.clear();
        if (buffer.capacity() < kMinParkedBytes) return;
        std::vector<std::string> dropped;  // freed outside the lock
        std::lock_guard lock{mutex};
        parked.push_back(std::move(buffer));
        std::sort(parked.begin(), parked.end(), [](const std::string& a, const std::string& b) {
            return a.capacity() > b.capacity();
        });
        std::size_t bytes = 0;
        std::size_t keep = 0;
        while (keep < parked.size() && keep < kParkedBuffers &&
               bytes + parked[keep].capacity() <= kParkedBytes) {
            bytes += parked[keep].capacity();
            ++keep;
        }
        std::move(parked.begin() + static_cast<std::ptrdiff_t>(keep), parked.end(),
                  std::back_inserter(dropped));
        parked.resize(keep);
    }

    std::string FetchPlain(const std::string& name) const
    {
        const FaiEntry& entry = checked->index.Entry(name);
        const auto length = static_cast<std::size_t>(entry.length);
        if (length == 0) return {};
        const uint64_t fullLines = (entry.length - 1) / entry.lineBases;
        const auto span = static_cast<std::size_t>(fullLines * entry.lineWidth + entry.length -
                                                   fullLines * entry.lineBases);

        // Read in chunks through a small buffer, so that the sequence is the
        // only large block written (and never zeroed first). When the file
        // matches its index the span holds every base; otherwise reading goes
        // on, as in htslib, until the index's count of bases is reached.
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        const uint64_t spanEnd = entry.offset + span;
        std::string sequence = TakeParked(length);
        sequence.reserve(length);
        // The thread's reading buffer, kept from fetch to fetch.
        thread_local std::unique_ptr<char[]> chunkBuffer;
        if (!chunkBuffer) chunkBuffer.reset(new char[kChunk]);
        char* const chunk = chunkBuffer.get();
        uint64_t offset = entry.offset;
        while (sequence.size() < length) {
            const std::size_t missing = length - sequence.size();
            const std::size_t inSpan =
                offset < spanEnd ? static_cast<std::size_t>(spanEnd - offset) : 0;
            const std::size_t want = std::min(kChunk, std::max(missing, inSpan));
            const ssize_t got = plainFile.ReadAt(chunk, want, offset);
            if (got < 0) FetchError(name, Utility::ErrnoText(errno));
            if (got == 0) FetchError(name, "unexpected end of file");
            offset += static_cast<uint64_t>(got);
            AppendBases(chunk, static_cast<std::size_t>(got), missing, sequence);
        }
        return sequence;
    }

    std::string FetchThroughHtslib(const std::string& name) const
    {
        std::unique_ptr<IndexedFastaReader> reader;
        {
            std::lock_guard lock{mutex};
            if (!readers.empty()) {
                reader = std::move(readers.back());
                readers.pop_back();
            }
        }
        if (!reader) reader = std::make_unique<IndexedFastaReader>(checked);
        const std::string sequence =
            reader->Subsequence(name, 0, static_cast<int32_t>(lengths.at(name)));
        std::lock_guard lock{mutex};
        readers.push_back(std::move(reader));
        return sequence;
    }

    // The one reading of the .fai that every fetch works from.
    std::shared_ptr<const CheckedFastaIndex> checked;
    std::string fastaFilename;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> lengths;
    // Plain FASTA only: the file, read directly.
    RangeFile plainFile;

    std::string Fetch(const std::string& name) const
    {
        if (!lengths.contains(name)) FetchError(name, "not in the index");
        return plainFile.IsOpen() ? FetchPlain(name) : FetchThroughHtslib(name);
    }

    mutable std::mutex aheadMutex;
    mutable std::condition_variable aheadReady;
    mutable std::optional<Ahead> ahead;

    // Idle htslib handles of the compressed path, one per concurrent fetch,
    // and the parked buffers of sequences no longer needed.
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<IndexedFastaReader>> readers;
    mutable std::vector<std::string> parked;
    // Smaller buffers cost less to map again than to keep.
    static constexpr std::size_t kMinParkedBytes = std::size_t{1} << 20;
};

WholeSequenceFetcher::WholeSequenceFetcher(const std::string& fastaFilename)
    : d_{std::make_unique<WholeSequenceFetcherPrivate>(fastaFilename)}
{}

WholeSequenceFetcher::~WholeSequenceFetcher() = default;

const std::string& WholeSequenceFetcher::Filename() const { return d_->fastaFilename; }

const std::vector<std::string>& WholeSequenceFetcher::Names() const { return d_->names; }

bool WholeSequenceFetcher::HasSequence(const std::string& name) const
{
    return d_->lengths.contains(name);
}

std::size_t WholeSequenceFetcher::SequenceLength(const std::string& name) const
{
    const auto found = d_->lengths.find(name);
    if (found == d_->lengths.end()) d_->FetchError(name, "not in the index");
    return found->second;
}

void WholeSequenceFetcher::Recycle(std::string&& sequence) const { d_->Park(std::move(sequence)); }

std::string WholeSequenceFetcher::Sequence(const std::string& name) const
{
    using State = Ahead::State;
    {
        std::unique_lock lock{d_->aheadMutex};
        auto& ahead = d_->ahead;
        if (!ahead) {
            // Too late for a fetch ahead of it.
            ahead.emplace();
            ahead->name = name;
            ahead->state = State::TAKEN;
        } else if (ahead->name == name && ahead->state != State::TAKEN) {
            d_->aheadReady.wait(lock, [&ahead] { return ahead->state == State::READY; });
            ahead->state = State::TAKEN;
            if (ahead->failure) std::rethrow_exception(std::exchange(ahead->failure, nullptr));
            return std::move(ahead->sequence);
        }
    }
    return d_->Fetch(name);
}

void WholeSequenceFetcher::FetchAhead(const std::string& name) const
{
    using State = Ahead::State;
    {
        const std::lock_guard lock{d_->aheadMutex};
        if (d_->ahead) return;
        d_->ahead.emplace();
        d_->ahead->name = name;
    }
    std::string sequence;
    std::exception_ptr failure;
    try {
        sequence = d_->Fetch(name);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard lock{d_->aheadMutex};
        d_->ahead->sequence = std::move(sequence);
        d_->ahead->failure = failure;
        d_->ahead->state = State::READY;
    }
    d_->aheadReady.notify_all();
}

}  // namespace BAM
}  // namespace Helvix
