#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/RangeFile.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/OutputFile.h>
#include <hxcopper/utility/Publication.h>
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
    // An index that cannot be read is made again from its FASTA.
    const std::string advice = !remake.empty() ? remake
                               : filename.ends_with(".fai")
                                   ? FaiRemakeAdvice(filename.substr(0, filename.size() - 4))
                                   : std::string{};
    FaiIndex index;
    Utility::unordered_flat_map<std::string, std::size_t> lineOfName;
    std::string line;
    std::size_t lineNumber = 0;
    errno = 0;
    while (GetBoundedLine(in, line, MaxLineBytes)) {
        ++lineNumber;
        const auto malformed = [&](const std::string& reason) {
            return std::runtime_error{"[hxbam] FAI index ERROR: malformed index line " +
                                      std::to_string(lineNumber) + ": " + reason +
                                      (advice.empty() ? "" : "; " + advice) +
                                      "\n  file: " + Utility::VisibleText(filename)};
        };
        if (line.size() > MaxLineBytes) {
            throw malformed("longer than " + std::to_string(MaxLineBytes) +
                            " bytes, which htslib reads as more than one line");
        }
        if (line.find('\0') != std::string::npos) throw malformed("it holds a NUL byte");
        // htslib would take the mark for part of the first name.
        if (lineNumber == 1 && ByteOrderMarkLength(line) > 0) {
            throw malformed(
                "it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which htslib reads "
                "as part of the sequence name");
        }

        const std::vector<std::string_view> fields = Utility::SplitViews(line, '\t');
        if (fields.size() < 5 || fields.size() > 6) {
            std::ostringstream msg;
            msg << "[hxbam] FAI index ERROR: malformed index line, incorrect number of fields:\n"
                << "  expected: 5 for FASTA, or 6 for FASTQ\n"
                << "  observed: " << (line.empty() ? 0 : fields.size()) << " in line:\n"
                << Utility::RecordText(line) << '\n'
                << "  file: " << Utility::VisibleText(filename) << "\n  line: " << lineNumber;
            if (!advice.empty()) msg << " (" << advice << ')';
            throw std::runtime_error{msg.str()};
        }

        const std::string_view name = fields[0];
        if (name.empty()) throw malformed("the sequence name is empty");
        // htslib ends a name at its first blank and reads the numbers on from there.
        if (std::any_of(name.begin(), name.end(), Utility::IsSpace))
            throw malformed("the sequence name holds a blank");

        const auto number = [&](std::size_t field, const char* what, uint64_t max) {
            const std::string_view text = fields[field];
            uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            const bool digitsOnly = !text.empty() && end == text.data() + text.size();
            if (error == std::errc::result_out_of_range || (digitsOnly && value > max))
                throw malformed(std::string{what} + " is too large: " + Utility::VisibleText(text));
            if (error != std::errc{} || !digitsOnly) {
                throw malformed(std::string{what} + " is not a decimal number: '" +
                                Utility::VisibleText(text) + "'");
            }
            return value;
        };
        // htslib keeps both line figures in 32 bits.
        constexpr uint64_t Max32 = std::numeric_limits<uint32_t>::max();
        constexpr uint64_t Max64 = std::numeric_limits<uint64_t>::max();
        FaiEntry entry;
        entry.length = number(1, "the length", Max64);
        entry.offset = number(2, "the offset", Max64);
        entry.lineBases = number(3, "the bases per line", Max32);
        entry.lineWidth = number(4, "the line width", Max32);
        if (fields.size() == 6) {
            entry.qualityOffset = static_cast<int64_t>(
                number(5, "the quality offset",
                       static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
        }
        if (entry.lineBases == 0) throw malformed("the bases per line are 0");
        if (entry.lineWidth <= entry.lineBases) {
            throw malformed("the line width (" + std::to_string(entry.lineWidth) +
                            ") is not more than the bases per line (" +
                            std::to_string(entry.lineBases) + ")");
        }
        // htslib would keep the first line of a name and drop this one
        // unseen; a name indexed twice means a damaged or merged index.
        const auto [seen, added] = lineOfName.emplace(std::string{name}, lineNumber);
        if (!added) {
            throw malformed("the sequence name " + Utility::VisibleText(name) +
                            " is indexed already, on line " + std::to_string(seen->second));
        }
        index.Add(std::string{name}, entry);
    }
    // A directory opens like a file and only fails on reading; it must not
    // pass for an empty index.
    if (in.bad()) throw OpenError(filename);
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
    // Nor UTF-16 text or classic-Mac line ends, where it fails without a word.
    CheckTextStart(fastaFilename);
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
    errno = 0;
    const int built = fai_build3(fastaFilename.c_str(), fai->Written().c_str(),
                                 gzi ? gzi->Written().c_str() : nullptr);
    const int error = errno;
    const std::string said = complaints.Take();
    errno = error;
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
                    "FASTA file\n  file: " +
                    checked_.faiFilename};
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

    // Up to `size` bytes of the FASTA text from `offset` (fewer at its end);
    // false when they cannot be read, which the fetch then reports.
    bool ReadText(BGZF* fasta, uint64_t offset, std::size_t size, std::string& out) const
    {
        out.resize(size);
        ssize_t got = -1;
        if (checked_.storage == FastaStorage::PLAIN) {
            got = plain_.ReadAt(out.data(), size, offset);
        } else if (bgzf_useek(fasta, static_cast<off_t>(offset), SEEK_SET) == 0) {
            got = bgzf_read(fasta, out.data(), size);
        }
        if (got < 0) return false;
        out.resize(static_cast<std::size_t>(got));
        return true;
    }

    // Where the index places each sequence, the file must hold it as it did
    // when the index was made: no byte-order mark before the text, the
    // sequence's ">name" line ending just before its offset, and its first
    // line as long as the line width says (its bases, or all of them for a
    // sequence shorter than a line, and the line end). A bounded read per
    // sequence: a FASTA re-saved with a mark, or wrapped again at another
    // width, would otherwise be read with every base at the wrong place.
    void CheckLayout(BGZF* fasta)
    {
        if (FirstLineOffset(checked_.fastaFilename) > 0) {
            Changed(
                "the FASTA file begins with a UTF-8 byte-order mark (the bytes EF BB BF), which "
                "its index does not count and which cannot stand before its first '>' header "
                "(save it without the mark)");
        }
        if (checked_.storage == FastaStorage::PLAIN) {
            if (!plain_.Open(checked_.fastaFilename)) return;
        } else {
            const std::string gzi = checked_.fastaFilename + ".gzi";
            if (bgzf_index_load(fasta, gzi.c_str(), nullptr) != 0) return;
        }
        // A header line is looked for this far back, a first line this far
        // on: far enough for any header and for the line ends of any line
        // width htslib keeps in 32 bits, short of reading a single-line
        // chromosome whole.
        constexpr uint64_t kHeaderReach = uint64_t{64} << 10;
        constexpr uint64_t kLineReach = uint64_t{64} << 10;
        std::string text;
        const std::vector<std::string>& names = checked_.index.Names();
        for (std::size_t row = 0; row < names.size(); ++row) {
            const FaiEntry& entry = checked_.index.Entry(names[row]);
            if (entry.length == 0) continue;
            const std::string where = "index line " + std::to_string(row + 1) +
                                      " places sequence " + Utility::VisibleText(names[row]) +
                                      " at byte offset " + std::to_string(entry.offset);
            // The header line: from the line end before it (or the start)
            // to the line end just before the offset.
            if (entry.offset == 0)
                Changed(where + ", where no '>' header line can stand before it");
            for (uint64_t reach = 1024;; reach *= 8) {
                const uint64_t from = entry.offset > reach ? entry.offset - reach : 0;
                if (!ReadText(fasta, from, entry.offset - from, text)) return;
                if (text.size() != entry.offset - from) return;
                const std::size_t newline =
                    text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
                if (newline == std::string::npos && from > 0) {
                    if (reach >= kHeaderReach) break;
                    continue;
                }
                std::string_view header{text};
                header.remove_prefix(newline == std::string::npos ? 0 : newline + 1);
                const bool ended = header.ends_with('\n');
                if (ended) header.remove_suffix(1);
                // htslib ends the name at its first blank.
                std::string_view name = header.starts_with('>') ? header.substr(1) : "";
                name = name.substr(0, name.find_first_of(" \t\v\f\r"));
                if (!ended || !header.starts_with('>') || name != names[row]) {
                    Changed(where + ", where the line before it is '" +
                            Utility::VisibleText(header, 60) + "', not its '>' header line");
                }
                break;
            }
            // The first line: its bases, then the line end of the width.
            const uint64_t bases = std::min(entry.length, entry.lineBases);
            const uint64_t width = bases + (entry.lineWidth - entry.lineBases);
            const std::size_t wanted = static_cast<std::size_t>(std::min(width, kLineReach));
            if (!ReadText(fasta, entry.offset, wanted, text)) return;
            const std::size_t newline = text.find('\n');
            const bool whole = wanted == width;
            const bool matches = whole ? (newline == width - 1 ||
                                          (newline == std::string::npos && text.size() == bases))
                                       : newline == std::string::npos;
            if (!matches) {
                const std::string found =
                    newline == std::string::npos
                        ? "no line end within " + std::to_string(text.size()) + " bytes"
                        : std::to_string(newline + 1) + " bytes with its line end";
                Changed(where + ", whose first line there has " + found +
                        " where the index's line width makes it " + std::to_string(width));
            }
        }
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
