#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/FastaText.h>
#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/FileWindow.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/RangeFile.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <istream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace Helvix {
namespace BAM {
namespace {

// htslib reads an index line into a buffer of 65536 bytes that also holds
// the line feed and a closing NUL; the rest of a longer line comes back as
// the next line.
constexpr std::size_t MaxLineBytes = 65534;

// std::getline with a bound: stops one byte past `limit`, so that an index
// without line feeds (or a link to /dev/zero) is refused after 64 KiB read
// rather than held whole. False at the end of the input with nothing read.
bool GetBoundedLine(std::istream& in, std::string& line, std::size_t limit)
{
    line.clear();
    std::streambuf* const buffer = in.rdbuf();
    bool got = false;
    try {
        while (line.size() <= limit) {
            const int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(got ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
                return got;
            }
            got = true;
            if (c == '\n') return true;
            line.push_back(static_cast<char>(c));
        }
    } catch (const std::ios_base::failure&) {
        // A failed read (a directory) is reported by the caller, as
        // std::getline would leave it: the stream marked bad.
        in.setstate(std::ios::badbit);
        return false;
    }
    return true;
}

std::runtime_error OpenError(const std::string& filename)
{
    return std::runtime_error{Utility::FileErrorText(
        "[hxbam] FASTA index ERROR: ", "open index file", filename, errno, "FAI file")};
}

// htslib says why it cannot build an index only on standard error, in
// lines such as "[E::fai_build_core] Different line length in sequence
// 'chr1'". While it builds, standard error goes to a file in memory; Take
// gives back htslib's lines for the error's reason, and passes anything
// else written there meanwhile (the log's own lines) on to standard error.
// Standard error is restored by Take or by the destructor, whatever happens.
class HtslibComplaints
{
public:
    HtslibComplaints()
    {
        std::fflush(stderr);
        caught_ = ::memfd_create("htslib-complaints", MFD_CLOEXEC);
        if (caught_ < 0) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0 && ::dup2(caught_, STDERR_FILENO) < 0) Restore();
    }
    ~HtslibComplaints()
    {
        Restore();
        if (caught_ >= 0) ::close(caught_);
    }
    HtslibComplaints(const HtslibComplaints&) = delete;
    HtslibComplaints& operator=(const HtslibComplaints&) = delete;

    // htslib's lines, their "[E::function] " prefixes taken off, joined by
    // "; "; empty when it wrote none.
    std::string Take()
    {
        Restore();
        if (caught_ < 0) return {};
        std::string text(std::size_t{64} << 10, '\0');
        const ssize_t got = ::pread(caught_, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        std::string words;
        std::string others;
        for (const std::string_view line : Utility::SplitViews(text, '\n')) {
            if (line.empty()) continue;
            const std::size_t end = line.find("] ");
            if (line.size() > 4 && line[0] == '[' && line[2] == ':' && line[3] == ':' &&
                end != std::string_view::npos) {
                if (!words.empty()) words += "; ";
                words += line.substr(end + 2);
            } else {
                others.append(line).push_back('\n');
            }
        }
        if (!others.empty() && ::write(STDERR_FILENO, others.data(), others.size()) < 0) {
            // Standard error that cannot be written has no one to tell.
        }
        return words;
    }

private:
    void Restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int caught_ = -1;
    int saved_ = -1;
};

void FormatLine(std::ostream& out, const std::string& name, const FaiEntry& entry)
{
    out << name << '\t' << entry.length << '\t' << entry.offset << '\t' << entry.lineBases << '\t'
        << entry.lineWidth;
    if (entry.qualityOffset >= 0) out << '\t' << entry.qualityOffset;
}

// An index that cannot be read is made again from its FASTA: `remake`
// when given, else the way for a file named X.fai.
std::string IndexAdvice(const std::string& filename, const std::string& remake)
{
    if (!remake.empty()) return remake;
    if (filename.ends_with(".fai")) return FaiRemakeAdvice(filename.substr(0, filename.size() - 4));
    return {};
}

// The lines of an index read strictly, one at a time: each error names the
// file and the line and ends in the advice to make the index again.
class IndexLineParser
{
public:
    IndexLineParser(std::string filename, std::string advice)
        : filename_{std::move(filename)}, advice_{std::move(advice)}
    {}

    // The name and figures of the next line of the file.
    std::pair<std::string_view, FaiEntry> Parse(std::string_view line)
    {
        ++lineNumber_;
        CheckBytes(line);
        const std::vector<std::string_view> fields = Fields(line);
        return {Name(fields[0]), Figures(fields)};
    }

    std::runtime_error Malformed(std::size_t lineNumber, const std::string& reason) const
    {
        return std::runtime_error{"[hxbam] FAI index ERROR: malformed index line " +
                                  std::to_string(lineNumber) + ": " + reason +
                                  (advice_.empty() ? "" : "; " + advice_) +
                                  "\n  file: " + Utility::VisibleText(filename_)};
    }

private:
    std::runtime_error Malformed(const std::string& reason) const
    {
        return Malformed(lineNumber_, reason);
    }

    void CheckBytes(std::string_view line) const
    {
        if (line.size() > MaxLineBytes) {
            throw Malformed("longer than " + std::to_string(MaxLineBytes) +
                            " bytes, which htslib reads as more than one line");
        }
        if (line.find('\0') != std::string_view::npos) throw Malformed("it holds a NUL byte");
        // htslib would take the mark for part of the first name.
        if (lineNumber_ == 1 && ByteOrderMarkLength(line) > 0) {
            throw Malformed(
                "it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which htslib reads "
                "as part of the sequence name");
        }
    }

    std::vector<std::string_view> Fields(std::string_view line) const
    {
        std::vector<std::string_view> fields = Utility::SplitViews(line, '\t');
        // A tab that ends the line begins no field: htslib reads such a
        // line as the same line without it, and so does samtools.
        if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
        if (fields.size() >= 5 && fields.size() <= 6) return fields;
        std::ostringstream msg;
        msg << "[hxbam] FAI index ERROR: malformed index line, incorrect number of fields:\n"
            << "  expected: 5 for FASTA, or 6 for FASTQ\n"
            << "  observed: " << (line.empty() ? 0 : fields.size()) << " in line:\n"
            << Utility::RecordText(line) << '\n'
            << "  file: " << Utility::VisibleText(filename_) << "\n  line: " << lineNumber_;
        if (!advice_.empty()) msg << " (" << advice_ << ')';
        throw std::runtime_error{msg.str()};
    }

    std::string_view Name(std::string_view name) const
    {
        if (name.empty()) throw Malformed("the sequence name is empty");
        // htslib ends a name at its first blank and reads the numbers on from there.
        if (std::any_of(name.begin(), name.end(), Utility::IsSpace))
            throw Malformed("the sequence name holds a blank");
        return name;
    }

    uint64_t Number(std::string_view text, const char* what, uint64_t max) const
    {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const bool digitsOnly = !text.empty() && end == text.data() + text.size();
        if (error == std::errc::result_out_of_range || (digitsOnly && value > max))
            throw Malformed(std::string{what} + " is too large: " + Utility::VisibleText(text));
        if (error != std::errc{} || !digitsOnly) {
            throw Malformed(std::string{what} + " is not a decimal number: '" +
                            Utility::VisibleText(text) + "'");
        }
        return value;
    }

    FaiEntry Figures(const std::vector<std::string_view>& fields) const
    {
        // htslib keeps both line figures in 32 bits.
        constexpr uint64_t Max32 = std::numeric_limits<uint32_t>::max();
        constexpr uint64_t Max64 = std::numeric_limits<uint64_t>::max();
        FaiEntry entry;
        entry.length = Number(fields[1], "the length", Max64);
        entry.offset = Number(fields[2], "the offset", Max64);
        entry.lineBases = Number(fields[3], "the bases per line", Max32);
        entry.lineWidth = Number(fields[4], "the line width", Max32);
        if (fields.size() == 6) {
            entry.qualityOffset = static_cast<int64_t>(
                Number(fields[5], "the quality offset",
                       static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
        }
        if (entry.lineBases == 0) throw Malformed("the bases per line are 0");
        if (entry.lineWidth <= entry.lineBases) {
            throw Malformed("the line width (" + std::to_string(entry.lineWidth) +
                            ") is not more than the bases per line (" +
                            std::to_string(entry.lineBases) + ")");
        }
        return entry;
    }

    std::string filename_;
    std::string advice_;
    std::size_t lineNumber_ = 0;
};

}  // namespace

class FaiIndex::FaiIndexPrivate
{
public:
    std::vector<std::string> names;
    Utility::unordered_flat_map<std::string, FaiEntry> entries;
};

FaiIndex::FaiIndex() : d_{std::make_unique<FaiIndexPrivate>()} {}

FaiIndex::FaiIndex(const std::string& filename) : FaiIndex{}
{
    errno = 0;
    std::ifstream in{filename, std::ios::binary};
    if (!in) throw OpenError(filename);
    *this = Read(in, filename);
}

FaiIndex FaiIndex::Read(std::istream& in, const std::string& filename, const std::string& remake)
{
    IndexLineParser parser{filename, IndexAdvice(filename, remake)};
    std::vector<std::string> names;
    std::vector<FaiEntry> entries;
    std::string line;
    errno = 0;
    while (GetBoundedLine(in, line, MaxLineBytes)) {
        const auto [name, entry] = parser.Parse(line);
        names.emplace_back(name);
        entries.push_back(entry);
    }
    // A directory opens like a file and only fails on reading; it must not
    // pass for an empty index.
    if (in.bad()) throw OpenError(filename);

    // Sized once: a draft assembly lists hundreds of thousands of names,
    // and growing the map step by step would hash each of them again.
    FaiIndex index;
    index.d_->entries.reserve(names.size());
    for (std::size_t row = 0; row < names.size(); ++row) {
        // htslib would keep the first line of a name and drop this one
        // unseen; a name indexed twice means a damaged or merged index.
        if (!index.d_->entries.emplace(names[row], entries[row]).second) {
            const auto first = std::find(names.begin(), names.end(), names[row]);
            throw parser.Malformed(row + 1, "the sequence name " +
                                                Utility::VisibleText(names[row]) +
                                                " is indexed already, on line " +
                                                std::to_string(first - names.begin() + 1));
        }
    }
    index.d_->names = std::move(names);
    return index;
}

FaiIndex::~FaiIndex() = default;
FaiIndex::FaiIndex(FaiIndex&&) noexcept = default;
FaiIndex& FaiIndex::operator=(FaiIndex&&) noexcept = default;

const std::vector<std::string>& FaiIndex::Names() const { return d_->names; }

bool FaiIndex::HasSequence(const std::string& name) const
{
    return d_->entries.find(name) != d_->entries.end();
}

const FaiEntry& FaiIndex::Entry(const std::string& name) const
{
    const auto found = d_->entries.find(name);
    if (found == d_->entries.end()) {
        throw std::runtime_error{
            "[hxbam] FAI index ERROR: could not find entry for sequence name: " +
            Utility::VisibleText(name)};
    }
    return found->second;
}

const FaiEntry& FaiIndex::Entry(uint32_t row) const { return Entry(d_->names.at(row)); }

void FaiIndex::Add(std::string name, FaiEntry entry)
{
    d_->entries.emplace(name, entry);
    d_->names.push_back(std::move(name));
}

void FaiIndex::Save(std::ostream& out) const
{
    for (const auto& name : d_->names) {
        FormatLine(out, name, Entry(name));
        out << '\n';
    }
}

void FaiIndex::Save(const std::string& filename) const
{
    TextFileWriter writer{filename};
    std::ostringstream line;
    for (const auto& name : d_->names) {
        line.str({});
        FormatLine(line, name, Entry(name));
        writer.Write(line.view());
    }
    writer.Close();
}

void FaiIndex::Create(const std::string& fastaFilename, Utility::Publication* publication)
{
    // htslib writes the indexes under the names it is given; temporary names
    // moved into place keep a failed or interrupted build from leaving a
    // partial index that later runs would trust. The .gzi (written for BGZF
    // only) goes first, so that no .fai is ever seen without it.
    const std::string target = fastaFilename + ".fai";
    const std::string gziTarget = fastaFilename + ".gzi";
    const auto fail = [&](std::string_view reason = {}, std::string_view htslib = {}) {
        std::ostringstream msg;
        msg << "[hxbam] FAI index ERROR: could not create *.fai for file:\n"
            << "  file: " << Utility::VisibleText(fastaFilename);
        if (reason.empty()) {
            MaybePrintErrnoReason(msg);
        } else {
            msg << "\n  reason: " << reason;
        }
        if (!htslib.empty()) msg << "\n  htslib: " << Utility::VisibleText(htslib);
        throw std::runtime_error{msg.str()};
    };
    // htslib indexes the bytes as they stand: it would fail on the mark
    // without a word, and every offset it records would count the mark.
    if (FirstLineOffset(fastaFilename) > 0) {
        fail(
            "the file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which cannot "
            "stand before the first '>' header of a FASTA file; save the file without it");
    }
    // Nor a byte htslib passes over where it would read every later base
    // one place early.
    const FastaTextSummary text = CheckFastaText(fastaFilename);
    // Made exclusively first, so that htslib writes files of ours; a failure
    // on the way removes them.
    errno = 0;
    std::optional<Utility::OutputFile> fai = Utility::OutputFile::TryOpen(target, publication);
    if (!fai) fail();
    // htslib writes a .gzi for BGZF only.
    bool bgzf = false;
    try {
        bgzf = DetectCompression(fastaFilename) == FileCompression::BGZF;
    } catch (const std::runtime_error&) {
        fail();
    }
    std::optional<Utility::OutputFile> gzi =
        bgzf ? Utility::OutputFile::TryOpen(gziTarget, publication) : std::nullopt;
    if (bgzf && !gzi) fail();
    HtslibComplaints complaints;
    // htslib's warnings (a repeated name) were given in our words above.
    const htsLogLevel level = hts_get_log_level();
    hts_set_log_level(std::min(level, HTS_LOG_ERROR));
    errno = 0;
    const int built = fai_build3(fastaFilename.c_str(), fai->Written().c_str(),
                                 gzi ? gzi->Written().c_str() : nullptr);
    const int error = errno;
    hts_set_log_level(level);
    const std::string said = complaints.Take();
    errno = error;
    if (built < 0 && text.emptyLast) {
        fail("its last sequence, " + Utility::Quoted(text.emptyLastName) + " (line " +
                 std::to_string(text.emptyLastLine) +
                 "), has no bases: give it its bases, or remove its '>' header line",
             said);
    }
    if (built < 0) fail({}, said);
    errno = 0;
    try {
        if (gzi) gzi->Commit();
        fai->Commit();
    } catch (const std::runtime_error&) {
        fail();
    }
}

namespace {

uint64_t LittleEndian64(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

class FastaIndexLoader
{
public:
    FastaIndexLoader(const std::string& fastaFilename, const std::string& remake)
        : remake_{remake.empty() ? FaiRemakeAdvice(fastaFilename) : remake}
    {
        checked_.fastaFilename = fastaFilename;
        checked_.faiFilename = fastaFilename + ".fai";
    }

    CheckedFastaIndex Load()
    {
        WarnIfIndexIsOlder(checked_.fastaFilename, checked_.faiFilename, remake_);
        errno = 0;
        std::ifstream in{checked_.faiFilename, std::ios::binary};
        if (!in) LoadFailed({});
        checked_.index = FaiIndex::Read(in, checked_.faiFilename, remake_);

        errno = 0;
        const BgzfHandle fasta{bgzf_open(checked_.fastaFilename.c_str(), "r")};
        if (!fasta) LoadFailed({});
        switch (bgzf_compression(fasta.get())) {
            case no_compression:
                checked_.storage = FastaStorage::PLAIN;
                checked_.textSize = PlainSize();
                break;
            case bgzf:
                checked_.storage = FastaStorage::BGZF;
                checked_.textSize = BgzfTextSize(fasta.get());
                break;
            default:
                LoadFailed(
                    "the FASTA file is gzip-compressed but not BGZF, so its sequences cannot be "
                    "reached without reading all before them; recompress it with bgzip");
        }
        CheckEntries();
        CheckLayout(fasta.get());
        return std::move(checked_);
    }

private:
    [[noreturn]] void LoadFailed(const std::string& reason) const
    {
        std::ostringstream msg;
        msg << "[hxbam] FASTA reader ERROR: could not load FAI index data:\n"
            << "  FASTA file: " << Utility::VisibleText(checked_.fastaFilename) << '\n'
            << "  FAI file: " << Utility::VisibleText(checked_.faiFilename);
        if (reason.empty()) {
            MaybePrintErrnoReason(msg);
        } else {
            msg << "\n  reason: " << reason;
        }
        throw std::runtime_error{msg.str()};
    }

    uint64_t PlainSize() const
    {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(checked_.fastaFilename, error);
        if (error)
            LoadFailed("could not read the FASTA file's size: " +
                       Utility::ErrnoText(error.value()));
        return size;
    }

    // The uncompressed size of a BGZF file, as htslib sees it through the
    // .gzi beside it. The .gzi lists the compressed and uncompressed offsets
    // of block starts; htslib finds a position from the last entry at or
    // before it and reads on block by block from there, so the text ends
    // where the blocks after the .gzi's last entry end. Only those blocks are
    // decompressed here: the .gzi that htslib writes lists every block but
    // the first, which leaves one block of at most 64 KiB and the empty
    // end-of-file block, whatever the size of the genome. A .gzi that lists
    // fewer blocks makes this read more, never count wrong; one whose last
    // entry is no block start fails to read and is refused.
    uint64_t BgzfTextSize(BGZF* fasta) const
    {
        const std::string gzi = checked_.fastaFilename + ".gzi";
        const auto gziFailed = [&](const std::string& reason) {
            LoadFailed("could not read the BGZF index " + Utility::VisibleText(gzi) + ": " +
                       reason);
        };
        errno = 0;
        std::ifstream in{gzi, std::ios::binary};
        if (!in) gziFailed(errno ? Utility::ErrnoText(errno) : "cannot open it");
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(gzi, error);
        unsigned char bytes[16];
        if (error || !in.read(reinterpret_cast<char*>(bytes), 8)) gziFailed("it is truncated");
        const uint64_t entries = LittleEndian64(bytes);
        if (entries > (size - 8) / 16 || size != 8 + entries * 16) {
            gziFailed("its size does not match its " + std::to_string(entries) + " entries");
        }
        uint64_t compressed = 0;
        uint64_t uncompressed = 0;
        if (entries > 0) {
            in.seekg(static_cast<std::streamoff>(8 + (entries - 1) * 16));
            if (!in.read(reinterpret_cast<char*>(bytes), 16)) gziFailed("it is truncated");
            compressed = LittleEndian64(bytes);
            uncompressed = LittleEndian64(bytes + 8);
        }
        // A BGZF virtual offset keeps 48 bits for the block's file offset.
        if (compressed >= (uint64_t{1} << 48) ||
            bgzf_seek(fasta, static_cast<int64_t>(compressed << 16), SEEK_SET) < 0) {
            gziFailed("its last entry points to no block of the FASTA file");
        }
        std::vector<char> buffer(1 << 16);
        uint64_t total = uncompressed;
        for (;;) {
            const ssize_t got = bgzf_read(fasta, buffer.data(), buffer.size());
            if (got < 0) gziFailed("the FASTA file cannot be read from its last entry on");
            if (got == 0) break;
            if (__builtin_add_overflow(total, static_cast<uint64_t>(got), &total))
                gziFailed("its offsets are too large");
        }
        return total;
    }

    // Where each sequence's last base lies, by the figures htslib divides
    // with; the bases must lie inside the text, else htslib reads past it
    // (and for BGZF aborts).
    void CheckEntries() const
    {
        const FaiIndex& index = checked_.index;
        const std::vector<std::string>& names = index.Names();
        for (std::size_t row = 0; row < names.size(); ++row) {
            const FaiEntry& entry = index.Entry(names[row]);
            // Every name is on a line of its own, and lines are never blank.
            const std::string line = std::to_string(row + 1);
            if (entry.qualityOffset >= 0) {
                throw std::runtime_error{
                    "[hxbam] FAI index ERROR: malformed index line " + line +
                    ": a sixth field, the quality offset of a FASTQ index, in the index of a "
                    "FASTA file; " +
                    remake_ + "\n  file: " + Utility::VisibleText(checked_.faiFilename)};
            }
            uint64_t end = entry.offset;
            bool fits = true;
            if (entry.length > 0) {
                const uint64_t last = entry.length - 1;
                uint64_t lines = 0;
                fits = !__builtin_mul_overflow(last / entry.lineBases, entry.lineWidth, &lines) &&
                       !__builtin_add_overflow(end, lines + last % entry.lineBases + 1, &end);
            }
            if (!fits || end > checked_.textSize) {
                std::ostringstream msg;
                msg << "[hxbam] FAI index ERROR: index line " << line
                    << " points past the end of its FASTA file: the bases of "
                    << Utility::VisibleText(names[row]) << " would end at byte "
                    << (fits ? std::to_string(end) : "2^64 or more") << ", but the FASTA text has "
                    << checked_.textSize << " bytes"
                    << (checked_.storage == FastaStorage::BGZF ? " uncompressed" : "") << '\n'
                    << "  file: " << Utility::VisibleText(checked_.faiFilename) << '\n'
                    << "  FASTA file: " << Utility::VisibleText(checked_.fastaFilename);
                throw std::runtime_error{msg.str()};
            }
        }
    }

    // An index that no longer describes its FASTA, which htslib would read
    // at the old places without a word.
    [[noreturn]] void Changed(const std::string& what) const
    {
        throw std::runtime_error{"[hxbam] FAI index ERROR: " + what +
                                 ": the FASTA file was changed after its index was made; " +
                                 remake_ +
                                 "\n  file: " + Utility::VisibleText(checked_.faiFilename) +
                                 "\n  FASTA file: " + Utility::VisibleText(checked_.fastaFilename)};
    }

    // Up to `size` bytes of the FASTA text from `offset` (fewer at its
    // end); -1 when they cannot be read, which the fetch then reports.
    ssize_t ReadText(BGZF* fasta, char* out, std::size_t size, uint64_t offset) const
    {
        if (checked_.storage == FastaStorage::PLAIN) return plain_.ReadAt(out, size, offset);
        if (bgzf_useek(fasta, static_cast<off_t>(offset), SEEK_SET) != 0) return -1;
        return bgzf_read(fasta, out, size);
    }

    // Where the index places each sequence, the file must hold it as it did
    // when the index was made: no byte-order mark before the text, the
    // sequence's ">name" line ending just before its offset, and its first
    // line as long as the line width says. A FASTA re-saved with a mark, or
    // wrapped again at another width, would otherwise be read with every
    // base at the wrong place.
    void CheckLayout(BGZF* fasta)
    {
        if (checked_.storage == FastaStorage::PLAIN) {
            if (!plain_.Open(checked_.fastaFilename)) return;
        } else {
            const std::string gzi = checked_.fastaFilename + ".gzi";
            if (bgzf_index_load(fasta, gzi.c_str(), nullptr) != 0) return;
        }
        const auto mark =
            static_cast<uint64_t>(std::max<int64_t>(FirstLineOffset(checked_.fastaFilename), 0));
        const std::string misplaced = FirstMisplaced(fasta, mark);
        if (mark > 0) MarkAdded(misplaced.empty());
        if (!misplaced.empty()) Changed(misplaced);
    }

    // A mark added to a FASTA after its index was made is all there is to
    // mend when the index fits the text after it (`fitsAfterMark`): making
    // the index again would only meet the mark, which no genome may begin
    // with.
    [[noreturn]] void MarkAdded(bool fitsAfterMark) const
    {
        const std::string mend =
            fitsAfterMark ? "save the FASTA file without the mark, and its index fits it again"
                          : "save the FASTA file without the mark, then " + remake_;
        throw std::runtime_error{
            "[hxbam] FAI index ERROR: the FASTA file begins with a UTF-8 byte-order mark (the "
            "bytes EF BB BF), which its index does not count and which cannot stand before its "
            "first '>' header: " +
            mend + "\n  file: " + Utility::VisibleText(checked_.faiFilename) +
            "\n  FASTA file: " + Utility::VisibleText(checked_.fastaFilename)};
    }

    // How the first sequence, in file order, that the file no longer holds
    // where the index places it (its bytes counted from `shift`, the length
    // of a mark before them) lies instead; empty when all lie in place or
    // the file cannot be read, which the fetch then reports. Sequences
    // close together are looked at through one read.
    std::string FirstMisplaced(BGZF* fasta, uint64_t shift) const
    {
        const FaiIndex& index = checked_.index;
        struct Placed
        {
            uint64_t offset;
            std::size_t row;
            const FaiEntry* entry;
        };
        std::vector<Placed> placed;
        placed.reserve(index.Names().size());
        for (std::size_t row = 0; row < index.Names().size(); ++row) {
            const FaiEntry& entry = index.Entry(index.Names()[row]);
            if (entry.length > 0) placed.push_back({entry.offset, row, &entry});
        }
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            return a.offset != b.offset ? a.offset < b.offset : a.row < b.row;
        });
        std::vector<int64_t> offsets;
        offsets.reserve(placed.size());
        for (const Placed& p : placed)
            offsets.push_back(static_cast<int64_t>(p.offset));
        FileWindow window{
            [this, fasta, shift](char* out, std::size_t size, uint64_t offset) {
                return ReadText(fasta, out, size, offset + shift);
            },
            static_cast<int64_t>(checked_.textSize - std::min(shift, checked_.textSize))};
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const std::size_t row = placed[i].row;
            const FaiEntry& entry = *placed[i].entry;
            const std::string where = "index line " + std::to_string(row + 1) +
                                      " places sequence " +
                                      Utility::VisibleText(index.Names()[row]) +
                                      " at byte offset " + std::to_string(entry.offset);
            if (entry.offset == 0) return where + ", where no '>' header line can stand before it";
            const std::span<const int64_t> later{
                offsets.begin() + static_cast<std::ptrdiff_t>(i) + 1, offsets.end()};
            if (!window.HoldAround(offsets[i], later)) return {};
            std::optional<std::string> wrong = HeaderBefore(window, entry, index.Names()[row]);
            if (!wrong) return {};
            if (wrong->empty()) wrong = FirstLine(window, entry);
            if (!wrong) return {};
            if (!wrong->empty()) return where + ", " + *wrong;
        }
        return {};
    }

    // The line before a sequence's offset must be its '>' header, naming
    // it as htslib names it. Empty when it is; nothing when the file
    // cannot be read. A header is looked for up to 64 KiB back: far enough
    // for any header, short of reading a single-line chromosome whole.
    static std::optional<std::string> HeaderBefore(FileWindow& window, const FaiEntry& entry,
                                                   const std::string& name)
    {
        constexpr int64_t kHeaderReach = int64_t{64} << 10;
        const auto offset = static_cast<int64_t>(entry.offset);
        for (int64_t reach = 1024;; reach *= 8) {
            if (!window.Hold(offset - reach, offset)) return std::nullopt;
            const std::string_view text = window.View(window.Begin(), offset);
            const std::size_t newline =
                text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
            if (newline == std::string_view::npos && window.Begin() > 0) {
                if (offset - window.Begin() >= kHeaderReach) return std::string{};
                continue;
            }
            std::string_view header =
                text.substr(newline == std::string_view::npos ? 0 : newline + 1);
            const bool ended = header.ends_with('\n');
            if (ended) header.remove_suffix(1);
            if (ended && header.starts_with('>') && FastaSequenceName(header.substr(1)) == name)
                return std::string{};
            return "where the line before it is '" + Utility::VisibleText(header, 60) +
                   "', not its '>' header line";
        }
    }

    // A sequence's first line: its bases (all of them for a sequence
    // shorter than a line), then the line end of the width. Empty when it
    // is so; nothing when the file cannot be read. Looked at up to 64 KiB
    // on: far enough for the line ends of any line width htslib keeps in 32
    // bits, short of reading a single-line chromosome whole.
    static std::optional<std::string> FirstLine(FileWindow& window, const FaiEntry& entry)
    {
        constexpr uint64_t kLineReach = uint64_t{64} << 10;
        const auto offset = static_cast<int64_t>(entry.offset);
        const uint64_t bases = std::min(entry.length, entry.lineBases);
        const uint64_t width = bases + (entry.lineWidth - entry.lineBases);
        const auto wanted = static_cast<int64_t>(std::min(width, kLineReach));
        if (!window.Hold(offset, offset + wanted)) return std::nullopt;
        const std::string_view text = window.View(offset, std::min(offset + wanted, window.End()));
        const std::size_t newline = text.find('\n');
        const bool whole = static_cast<uint64_t>(wanted) == width;
        // The file's last line may have lost its line feed, and the bytes
        // passed over before it (a CR LF file's CR) too: htslib counts the
        // width of such a line as if its line feed stood after what is left.
        const bool endsFile = static_cast<int64_t>(text.size()) < wanted;
        const bool lostLineFeed = newline == std::string_view::npos && endsFile &&
                                  text.size() >= bases &&
                                  std::none_of(text.begin() + static_cast<std::ptrdiff_t>(bases),
                                               text.end(), IsFastaBase);
        const bool matches =
            whole ? (newline == width - 1 || lostLineFeed) : newline == std::string_view::npos;
        if (matches) return std::string{};
        const std::string found =
            newline == std::string_view::npos
                ? "no line end within " + std::to_string(text.size()) + " bytes"
                : std::to_string(newline + 1) + " bytes with its line end";
        return "whose first line there has " + found + " where the index's line width makes it " +
               std::to_string(width);
    }

    CheckedFastaIndex checked_;
    std::string remake_;
    RangeFile plain_;
};

}  // namespace

std::string FaiRemakeAdvice(const std::string& fastaFilename)
{
    return "delete the index and make it again with 'samtools faidx " +
           Utility::VisibleText(fastaFilename) + "'";
}

CheckedFastaIndex LoadCheckedFaiIndex(const std::string& fastaFilename, const std::string& remake)
{
    return FastaIndexLoader{fastaFilename, remake}.Load();
}

std::string RemoveAllWhitespace(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), Utility::IsSpace), text.end());
    return text;
}

}  // namespace BAM
}  // namespace Helvix
