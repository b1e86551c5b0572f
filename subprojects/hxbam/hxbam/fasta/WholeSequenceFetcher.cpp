#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/FastaText.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/RangeFile.h>
#include <hxcopper/parallel/ObjectPool.h>
#include <hxcopper/parallel/ThreadPool.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

// The bytes of a sequence's lines go run of bases by run of bases
// (EndOfBaseRun): FASTA text is nearly all bases in lines of 60-80, so each
// line moves in one piece rather than byte by byte. The bases kept are the
// bytes htslib keeps. A run that ends at any byte but a LF (a CR, a blank
// that ends every line, or a byte that moves the bases after it, which
// fails the fetch) makes the bytes `judged` in full, so that a genome of
// bases and LF line ends is read in one pass.

// Whether the run that ended at text[end] leaves the text to be judged.
bool EndsAtOther(const char* text, std::size_t end, std::size_t size) noexcept
{
    return end < size && text[end] != '\n';
}

// Appends the bases of text[0, size) to `out`, no more than `limit` of them;
// returns how many bytes of the text that took (all of them when the limit
// is not reached). Each run of bases goes straight from the reading buffer
// to its place in the sequence, so a fetch copies every base once beyond
// the read. `judged` is set when a run ended at a byte other than a LF.
std::size_t AppendBases(const char* text, std::size_t size, std::size_t limit, std::string& out,
                        bool& judged)
{
    std::size_t added = 0;
    std::size_t i = 0;
    while (i < size && added < limit) {
        const std::size_t end = EndOfBaseRun(text, i, size);
        const std::size_t taken = std::min(end - i, limit - added);
        out.append(text + i, taken);
        added += taken;
        if (taken < end - i) {
            i += taken;
        } else {
            judged = judged || EndsAtOther(text, end, size);
            i = end + 1;  // past the byte that ended the run
        }
    }
    return std::min(i, size);
}

// Copies the bases of text[0, size) to `out`, no more than `room` of them;
// returns how many bases the text holds, those that did not fit included.
// `judged` is set when a run ended at a byte other than a LF.
std::size_t CopyBases(const char* text, std::size_t size, char* out, std::size_t room, bool& judged)
{
    std::size_t found = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t end = EndOfBaseRun(text, i, size);
        if (found < room) std::copy_n(text + i, std::min(end - i, room - found), out + found);
        found += end - i;
        judged = judged || EndsAtOther(text, end, size);
        i = end + 1;  // past the byte that ended the run
    }
    return found;
}

// Where the bytes of a sequence's lines end in the file, as its index lays
// them out.
uint64_t SpanEnd(const FaiEntry& entry)
{
    const uint64_t fullLines = (entry.length - 1) / entry.lineBases;
    return entry.offset + fullLines * entry.lineWidth + entry.length - fullLines * entry.lineBases;
}

// Files are read 256 KiB at a time through a buffer the fetcher lends
// each fetch and keeps after it, so that a sequence is the only large block
// written. There are as many as fetches ever ran at once, so each is kept
// small: larger reads are no faster, and every thread's buffer is fresh
// memory.
constexpr std::size_t kChunk = std::size_t{256} << 10;
struct ReadChunk
{
    std::unique_ptr<char[]> bytes{new char[kChunk]};
};

// A BGZF FASTA opened with its .gzi, so that any offset of its text can be
// read; one per concurrent read.
struct BgzfText
{
    explicit BgzfText(const std::string& path)
    {
        errno = 0;
        handle.reset(bgzf_open(path.c_str(), "r"));
        const std::string gzi = path + ".gzi";
        if (!handle || bgzf_index_load(handle.get(), gzi.c_str(), nullptr) != 0) {
            Utility::ThrowFileError("[hxbam] FASTA reader ERROR: ", "open FASTA file", path, errno,
                                    "FASTA file");
        }
    }
    BgzfHandle handle;
};

// A part of a sequence fetched in parts: whole lines of the file as its
// index lays them out, and the bases they hold when the file matches it.
struct Part
{
    uint64_t fileBegin = 0;
    uint64_t fileEnd = 0;
    std::size_t firstBase = 0;
    std::size_t bases = 0;
};

// What the threads fetching one sequence in parts share; helpers that
// start after every part was taken leave without touching anything else.
struct PartsFetch
{
    std::vector<Part> parts;
    char* out = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // under mutex
    bool mismatch = false;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable allDone;
};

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
    SequenceBlock sequence;
    std::exception_ptr failure;
};

}  // namespace

SequenceBlock SequenceBlock::Allocate(std::size_t capacity)
{
    SequenceBlock block;
    // Default-initialised: no byte is written, so no page is mapped yet.
    block.data_ = std::make_unique_for_overwrite<char[]>(capacity);
    block.capacity_ = capacity;
    return block;
}

class WholeSequenceFetcher::WholeSequenceFetcherPrivate
{
public:
    WholeSequenceFetcherPrivate(const std::string& filename, const std::string& faiRemake)
        : checked{std::make_shared<const CheckedFastaIndex>(
              LoadCheckedFaiIndex(filename, faiRemake))}
        , fastaFilename{filename}
    {
        if (checked->storage == FastaStorage::BGZF) {
            // The first handle is opened now, so that a FASTA that cannot be
            // read fails here rather than at the first fetch.
            bgzfTexts.Give(std::make_unique<BgzfText>(filename));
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
        msg << "[hxbam] FASTA reader ERROR: could not fetch sequence: "
            << Utility::VisibleText(name) << '\n'
            << "  FASTA file: " << Utility::VisibleText(fastaFilename) << "\n  reason: " << reason;
        throw std::runtime_error{msg.str()};
    }

    // Up to `size` bytes of the FASTA text at `offset`, fewer only at its
    // end; -1 with errno set on failure. A BGZF file is read through
    // `bgzf` when given (a handle the caller holds for a run of reads, read
    // on from where it stands without a seek), else through one taken for
    // this read.
    ssize_t ReadText(char* out, std::size_t size, uint64_t offset, BGZF* bgzf = nullptr) const
    {
        if (plainFile.IsOpen()) return plainFile.ReadAt(out, size, offset);
        std::optional<Parallel::ObjectPool<BgzfText>::Lease> taken;
        if (!bgzf) bgzf = taken.emplace(bgzfTexts, fastaFilename)->handle.get();
        errno = 0;
        if (bgzf_utell(bgzf) != static_cast<off_t>(offset) &&
            bgzf_useek(bgzf, static_cast<off_t>(offset), SEEK_SET) != 0) {
            if (errno == 0) errno = EIO;
            return -1;
        }
        return bgzf_read(bgzf, out, size);
    }

    // Judges the bytes of `name` read at `offset`, text[0, size), where a
    // run of bases ended at a byte htslib passes over: such a byte may
    // stand only after the bases the index places on its line, with no
    // base after it up to the line feed the index places (FastaText.h);
    // anywhere else the bases after it are read one place early. On the
    // last line, only before the last base counts.
    void CheckText(const std::string& name, const char* text, std::size_t size,
                   uint64_t offset) const
    {
        const FaiEntry& entry = checked->index.Entry(name);
        if (entry.length == 0 || entry.lineBases == 0 || entry.lineWidth <= entry.lineBases) return;
        const uint64_t lastStart =
            entry.offset + (entry.length - 1) / entry.lineBases * entry.lineWidth;
        const uint64_t spanEnd = SpanEnd(entry);
        for (std::size_t i = 0; i < size;) {
            const std::size_t end = EndOfBaseRun(text, i, size);
            if (end == size) return;
            if (text[end] == '\n') {
                i = end + 1;
                continue;
            }
            const uint64_t at = offset + end;
            if (at < entry.offset) return;
            if (at >= lastStart) {
                if (at < spanEnd) NoBaseFault(name, {text, size}, end, offset);
                return;
            }
            const uint64_t column = (at - entry.offset) % entry.lineWidth;
            if (column < entry.lineBases) NoBaseFault(name, {text, size}, end, offset);
            const uint64_t lineFeed = at - column + entry.lineWidth - 1;
            std::size_t j = end;
            while (j < size && text[j] != '\n' && !IsFastaBase(text[j]))
                ++j;
            uint64_t stop = offset + j;
            char stopByte = j < size ? text[j] : '\0';
            // Bytes passed over up to the end of what is held: the line
            // goes on in the file.
            if (j == size && !NextKept(offset + size, stop, stopByte)) return;
            if (stopByte != '\n' || stop != lineFeed) NoBaseFault(name, {text, size}, end, offset);
            i = j + 1;
        }
    }

    // The first byte at or after `at` that htslib does not pass over (a base
    // or a line feed), and where it lies; false at the end of the text.
    bool NextKept(uint64_t at, uint64_t& where, char& byte) const
    {
        char bytes[64];
        for (;;) {
            const ssize_t got = ReadText(bytes, sizeof bytes, at);
            if (got <= 0) return false;
            for (ssize_t k = 0; k < got; ++k) {
                if (bytes[k] == '\n' || IsFastaBase(bytes[k])) {
                    where = at + static_cast<uint64_t>(k);
                    byte = bytes[k];
                    return true;
                }
            }
            at += static_cast<uint64_t>(got);
        }
    }

    [[noreturn]] void NoBaseFault(const std::string& name, std::string_view held, std::size_t fault,
                                  uint64_t offset) const
    {
        const FaiEntry& entry = checked->index.Entry(name);
        const std::size_t newline = held.rfind('\n', fault);
        const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
        const std::size_t lineEnd = held.find('\n', fault);
        const std::string_view line = held.substr(from, lineEnd - from);
        const uint64_t lineBegin = offset + from;
        // Where the line begins (for a mark that begins it) is known from
        // the byte before it.
        bool lineStart = from > 0 || lineBegin <= entry.offset;
        char before = 0;
        if (!lineStart && ReadText(&before, 1, lineBegin - 1) == 1) lineStart = before == '\n';
        // The index lays the sequence out in lines of its width: every one
        // but the last holds the bases the width leaves after the line end
        // of the first (whose bases the index counts wrong when the fault
        // stands on it).
        NeededLine needed;
        const uint64_t lines = (entry.length + entry.lineBases - 1) / entry.lineBases;
        const uint64_t lineIndex =
            lineBegin > entry.offset ? (lineBegin - entry.offset) / entry.lineWidth : 0;
        if (lineIndex + 1 >= lines) {
            needed.kind = NeededLine::Kind::Last;
        } else if (const uint64_t end = FirstLineEnd(entry); end > 0) {
            needed = {NeededLine::Kind::Bases, entry.lineWidth - end};
        }
        const int64_t lineNumber = LineOf(name, offset + fault);
        try {
            ThrowNoBase(line, fault - from, lineStart, fastaFilename, name, lineNumber, needed);
        } catch (const std::runtime_error& error) {
            FetchError(name, error.what());
        }
    }

    // The bytes that end the sequence's first line, its line feed and the
    // bytes htslib passes over before it (a CR, a blank that ends every
    // line); 0 when they cannot be read or fill the line.
    uint64_t FirstLineEnd(const FaiEntry& entry) const
    {
        char bytes[4096];
        const auto size =
            static_cast<std::size_t>(std::min<uint64_t>(entry.lineWidth, sizeof bytes));
        if (ReadText(bytes, size, entry.offset + entry.lineWidth - size) !=
                static_cast<ssize_t>(size) ||
            bytes[size - 1] != '\n') {
            return 0;
        }
        std::size_t end = 1;
        while (end < size && bytes[size - 1 - end] != '\n' && !IsFastaBase(bytes[size - 1 - end]))
            ++end;
        return end < entry.lineWidth ? end : 0;
    }

    // The 1-based line of the text byte at `offset`: counted only to name
    // a fault, so the text before it is read again here.
    int64_t LineOf(const std::string& name, uint64_t offset) const
    {
        const Parallel::ObjectPool<ReadChunk>::Lease lease{chunks};
        char* const chunk = lease->bytes.get();
        int64_t line = 1;
        for (uint64_t at = 0; at < offset;) {
            const auto want = static_cast<std::size_t>(std::min<uint64_t>(kChunk, offset - at));
            const ssize_t got = ReadText(chunk, want, at);
            if (got < 0) FetchError(name, Utility::ErrnoText(errno));
            if (got == 0) break;
            line += std::count(chunk, chunk + got, '\n');
            at += static_cast<uint64_t>(got);
        }
        return line;
    }

    // A parked buffer for `length` bases: the smallest that holds them
    // without growing, else the largest; empty when none is parked or the
    // sequence is too short to be worth one. Parked buffers are kept
    // largest first.
    template <typename Buffer>
    Buffer TakeParked(std::vector<Buffer>& from, std::size_t length) const
    {
        if (length < kMinParkedBytes) return {};
        std::lock_guard lock{mutex};
        if (from.empty()) return {};
        auto best = from.begin();
        for (auto it = from.begin(); it != from.end() && it->capacity() >= length; ++it)
            best = it;
        Buffer buffer = std::move(*best);
        from.erase(best);
        return buffer;
    }

    template <typename Buffer>
    void Park(std::vector<Buffer>& into, Buffer&& buffer) const
    {
        if (buffer.capacity() < kMinParkedBytes) return;
        std::vector<Buffer> dropped;  // freed outside the lock
        std::lock_guard lock{mutex};
        into.push_back(std::move(buffer));
        std::sort(into.begin(), into.end(),
                  [](const Buffer& a, const Buffer& b) { return a.capacity() > b.capacity(); });
        std::size_t bytes = 0;
        std::size_t keep = 0;
        while (keep < into.size() && keep < kParkedBuffers &&
               bytes + into[keep].capacity() <= kParkedBytes) {
            bytes += into[keep].capacity();
            ++keep;
        }
        std::move(into.begin() + static_cast<std::ptrdiff_t>(keep), into.end(),
                  std::back_inserter(dropped));
        into.resize(keep);
    }

    // The bases in file order, as htslib's fetch reads them.
    std::string FetchInOrder(const std::string& name) const
    {
        const FaiEntry& entry = checked->index.Entry(name);
        const auto length = static_cast<std::size_t>(entry.length);
        if (length == 0) return {};
        // Read in chunks through a small buffer, so that the sequence is the
        // only large block written (and never zeroed first). When the file
        // matches its index the span holds every base; otherwise reading goes
        // on, as in htslib, until the index's count of bases is reached.
        const uint64_t spanEnd = SpanEnd(entry);
        std::string sequence = TakeParked(parked, length);
        sequence.reserve(length);
        const Parallel::ObjectPool<ReadChunk>::Lease lease{chunks};
        char* const chunk = lease->bytes.get();
        // A compressed file's blocks are read on from one seek.
        std::optional<Parallel::ObjectPool<BgzfText>::Lease> bgzfText;
        if (!plainFile.IsOpen()) bgzfText.emplace(bgzfTexts, fastaFilename);
        BGZF* const bgzf = bgzfText ? (*bgzfText)->handle.get() : nullptr;
        uint64_t offset = entry.offset;
        while (sequence.size() < length) {
            const std::size_t missing = length - sequence.size();
            const std::size_t inSpan =
                offset < spanEnd ? static_cast<std::size_t>(spanEnd - offset) : 0;
            const std::size_t want = std::min(kChunk, std::max(missing, inSpan));
            const ssize_t got = ReadText(chunk, want, offset, bgzf);
            if (got < 0) FetchError(name, Utility::ErrnoText(errno));
            if (got == 0) FetchError(name, "unexpected end of file");
            bool judged = false;
            const std::size_t used =
                AppendBases(chunk, static_cast<std::size_t>(got), missing, sequence, judged);
            if (judged) CheckText(name, chunk, used, offset);
            offset += static_cast<uint64_t>(got);
        }
        return sequence;
    }

    // The sequence in a block: in parts on several threads from a plain
    // file, else as Fetch makes it.
    SequenceBlock FetchBlock(const std::string& name, Parallel::ThreadPool* helpers,
                             std::size_t partBases) const
    {
        const std::size_t length = LengthOf(name);
        ParkedBlock parkedBlock = TakeParked(parkedBlocks, length);
        SequenceBlock block = parkedBlock.capacity() >= length ? std::move(parkedBlock.block)
                                                               : SequenceBlock::Allocate(length);
        if (!plainFile.IsOpen()) {
            const std::string sequence = FetchInOrder(name);
            std::copy(sequence.begin(), sequence.end(), block.Data());
            block.SetSize(sequence.size());
            return block;
        }
        block.SetSize(length);
        if (length == 0) return block;
        if (!FetchInParts(name, block.Data(), helpers, partBases)) {
            // Lines that do not match the index: the bases of the whole
            // span are read in order instead, as htslib reads them.
            const std::string sequence = FetchInOrder(name);
            std::copy(sequence.begin(), sequence.end(), block.Data());
        }
        return block;
    }

    // Whole lines of the sequence per part, as the index lays them out.
    std::vector<Part> PartsOf(const FaiEntry& entry, std::size_t count) const
    {
        const auto length = static_cast<std::size_t>(entry.length);
        const auto lineBases = static_cast<std::size_t>(entry.lineBases);
        const std::size_t lines = (length + lineBases - 1) / lineBases;
        const std::size_t linesPerPart = (lines + count - 1) / count;
        const uint64_t spanEnd = SpanEnd(entry);
        std::vector<Part> parts;
        for (std::size_t line = 0; line < lines; line += linesPerPart) {
            const std::size_t endLine = std::min(lines, line + linesPerPart);
            Part part;
            part.fileBegin = entry.offset + line * entry.lineWidth;
            part.fileEnd = endLine == lines ? spanEnd : entry.offset + endLine * entry.lineWidth;
            part.firstBase = line * lineBases;
            part.bases = std::min(length, endLine * lineBases) - part.firstBase;
            parts.push_back(part);
        }
        return parts;
    }

    // Fetches every part into `out` on the calling thread and on helpers;
    // false when a part's lines do not hold the bases the index says.
    bool FetchInParts(const std::string& name, char* out, Parallel::ThreadPool* helpers,
                      std::size_t partBases) const
    {
        const FaiEntry& entry = checked->index.Entry(name);
        const auto length = static_cast<std::size_t>(entry.length);
        if (entry.lineBases <= 0 || entry.lineWidth < entry.lineBases) return false;
        const std::size_t threads = helpers ? helpers->ThreadCount() : 1;
        const std::size_t count = std::max<std::size_t>(
            1, std::min(threads * 2, length / std::max<std::size_t>(partBases, 1)));
        auto fetch = std::make_shared<PartsFetch>();
        fetch->parts = PartsOf(entry, count);
        fetch->out = out;
        const std::size_t parts = fetch->parts.size();
        // Each takes the next part until none is left: a helper that starts
        // late finds nothing to do.
        const auto work = [this, name](PartsFetch& shared) {
            while (true) {
                const std::size_t i = shared.next.fetch_add(1);
                if (i >= shared.parts.size()) return;
                bool matches = false;
                std::exception_ptr failure;
                try {
                    matches = FetchPart(name, shared.parts[i], shared.out);
                } catch (...) {
                    failure = std::current_exception();
                }
                const std::lock_guard lock{shared.mutex};
                if (!matches) shared.mismatch = true;
                // Handed over, and every other copy let go of, under the
                // lock: the exception is then the caller's alone, and no
                // helper frees it while the caller reads it.
                if (failure && !shared.failure) shared.failure = std::move(failure);
                failure = nullptr;
                if (++shared.done == shared.parts.size()) shared.allDone.notify_all();
            }
        };
        if (helpers && parts > 1) {
            for (std::size_t i = 1; i < std::min(parts, threads); ++i)
                helpers->SubmitFirst([fetch, work] { work(*fetch); });
        }
        work(*fetch);
        std::unique_lock lock{fetch->mutex};
        fetch->allDone.wait(lock, [&fetch, parts] { return fetch->done == parts; });
        if (fetch->failure) {
            std::exception_ptr failure = std::move(fetch->failure);
            fetch->failure = nullptr;
            lock.unlock();
            std::rethrow_exception(failure);
        }
        return !fetch->mismatch;
    }

    // One part's bases into their place; false when its lines hold another
    // number of bases than the index says (or the file ends first).
    bool FetchPart(const std::string& name, const Part& part, char* out) const
    {
        const Parallel::ObjectPool<ReadChunk>::Lease lease{chunks};
        char* const chunk = lease->bytes.get();
        std::size_t found = 0;
        for (uint64_t offset = part.fileBegin; offset < part.fileEnd;) {
            const auto want =
                static_cast<std::size_t>(std::min<uint64_t>(kChunk, part.fileEnd - offset));
            const ssize_t got = ReadText(chunk, want, offset);
            if (got < 0) FetchError(name, Utility::ErrnoText(errno));
            if (got == 0) return false;
            const std::size_t room = found < part.bases ? part.bases - found : 0;
            bool judged = false;
            found += CopyBases(chunk, static_cast<std::size_t>(got), out + part.firstBase + found,
                               room, judged);
            if (judged) CheckText(name, chunk, static_cast<std::size_t>(got), offset);
            offset += static_cast<uint64_t>(got);
        }
        return found == part.bases;
    }

    // The one reading of the .fai that every fetch works from.
    std::shared_ptr<const CheckedFastaIndex> checked;
    std::string fastaFilename;

    // The sequence's length by the index; throws when it is not there.
    std::size_t LengthOf(const std::string& name) const
    {
        if (!checked->index.HasSequence(name)) FetchError(name, "not in the index");
        return static_cast<std::size_t>(checked->index.Entry(name).length);
    }

    // Plain FASTA only: the file, read directly.
    RangeFile plainFile;

    std::string Fetch(const std::string& name) const
    {
        LengthOf(name);
        return FetchInOrder(name);
    }

    mutable std::mutex aheadMutex;
    mutable std::condition_variable aheadReady;
    mutable std::optional<Ahead> ahead;

    // Reading buffers and, for a BGZF file, its handles, one per
    // concurrent read; the parked buffers of sequences no longer needed.
    mutable Parallel::ObjectPool<ReadChunk> chunks;
    mutable Parallel::ObjectPool<BgzfText> bgzfTexts;
    mutable std::mutex mutex;
    mutable std::vector<std::string> parked;
    // A parked block, sorted and measured as parked strings are.
    struct ParkedBlock
    {
        SequenceBlock block;
        std::size_t capacity() const { return block.Capacity(); }
    };
    mutable std::vector<ParkedBlock> parkedBlocks;
    // Smaller buffers cost less to map again than to keep.
    static constexpr std::size_t kMinParkedBytes = std::size_t{1} << 20;
};

WholeSequenceFetcher::WholeSequenceFetcher(const std::string& fastaFilename,
                                           const std::string& faiRemake)
    : d_{std::make_unique<WholeSequenceFetcherPrivate>(fastaFilename, faiRemake)}
{}

WholeSequenceFetcher::~WholeSequenceFetcher() = default;

const std::string& WholeSequenceFetcher::Filename() const { return d_->fastaFilename; }

const std::vector<std::string>& WholeSequenceFetcher::Names() const
{
    return d_->checked->index.Names();
}

bool WholeSequenceFetcher::HasSequence(const std::string& name) const
{
    return d_->checked->index.HasSequence(name);
}

std::size_t WholeSequenceFetcher::SequenceLength(const std::string& name) const
{
    return d_->LengthOf(name);
}

void WholeSequenceFetcher::Recycle(std::string&& sequence) const
{
    sequence.clear();
    d_->Park(d_->parked, std::move(sequence));
}

void WholeSequenceFetcher::Recycle(SequenceBlock&& block) const
{
    block.SetSize(0);
    d_->Park(d_->parkedBlocks, WholeSequenceFetcherPrivate::ParkedBlock{std::move(block)});
}

namespace {

// Hands over the sequence fetched ahead when it is `name`: waits for its
// fetch, raises its failure, or gives nothing when another sequence (or
// none) was fetched ahead. Marks the one chance taken either way.
template <typename Private>
std::optional<SequenceBlock> TakeAhead(Private& d, const std::string& name)
{
    using State = Ahead::State;
    std::unique_lock lock{d.aheadMutex};
    auto& ahead = d.ahead;
    if (!ahead) {
        // Too late for a fetch ahead of it.
        ahead.emplace();
        ahead->name = name;
        ahead->state = State::TAKEN;
        return std::nullopt;
    }
    if (ahead->name != name || ahead->state == State::TAKEN) return std::nullopt;
    d.aheadReady.wait(lock, [&ahead] { return ahead->state == State::READY; });
    ahead->state = State::TAKEN;
    if (ahead->failure) std::rethrow_exception(std::exchange(ahead->failure, nullptr));
    return std::move(ahead->sequence);
}

}  // namespace

std::string WholeSequenceFetcher::Sequence(const std::string& name) const
{
    if (std::optional<SequenceBlock> ahead = TakeAhead(*d_, name))
        return std::string{ahead->View()};
    return d_->Fetch(name);
}

SequenceBlock WholeSequenceFetcher::SequenceBlockOf(const std::string& name,
                                                    Parallel::ThreadPool* helpers,
                                                    std::size_t partBases) const
{
    if (std::optional<SequenceBlock> ahead = TakeAhead(*d_, name)) return std::move(*ahead);
    return d_->FetchBlock(name, helpers, partBases);
}

void WholeSequenceFetcher::FetchAhead(const std::string& name, Parallel::ThreadPool* helpers) const
{
    using State = Ahead::State;
    {
        const std::lock_guard lock{d_->aheadMutex};
        if (d_->ahead) return;
        d_->ahead.emplace();
        d_->ahead->name = name;
    }
    SequenceBlock sequence;
    std::exception_ptr failure;
    try {
        sequence = d_->FetchBlock(name, helpers, kPartBases);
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
