#include <hxbam/fasta/FastaText.h>
#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/PlainText.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Helvix {
namespace BAM {
namespace {

// White space as htslib's name reading (isspace in the C locale) sees it.
constexpr bool IsNameBreak(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0';
}

// The words every reader of text uses end in how to save the file; a
// genome saved as UTF-8 with a byte-order mark (as iconv writes it from
// UTF-16 with its mark) is refused for the mark in turn.
constexpr std::string_view SaveAsUtf8{"; save it as UTF-8"};
constexpr std::string_view WithoutMark{" without a byte-order mark"};

// Bytes of the text around a fault, within its line: enough for the
// judgement to tell UTF-16 from binary data by the pattern of NUL bytes.
constexpr std::size_t FaultContext = 4096;

// The names of a FASTA's headers, for the names given twice: htslib keeps
// the first sequence of a name and passes over the later ones with a line
// of its own. Kept as a hash and a place in one block of text each, as a
// draft assembly has hundreds of thousands of them, and looked through
// once, sorted, at the end: a map would be grown step by step, each step
// touching fresh memory for every name again.
class HeaderNames
{
public:
    void Add(std::string_view name, int64_t line)
    {
        headers_.push_back({std::hash<std::string_view>{}(name), text_.size(), name.size(), line});
        text_.append(name);
    }

    // One warning naming the file, the first name (in file order) given
    // again and its two lines, and how many such later headers there are.
    void WarnOfRepeats(const std::string& path)
    {
        std::sort(headers_.begin(), headers_.end(), [](const Header& a, const Header& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.line < b.line;
        });
        std::size_t repeats = 0;
        const Header* first = nullptr;
        const Header* again = nullptr;
        for (std::size_t i = 0, group = 0; i < headers_.size(); ++i) {
            if (headers_[i].hash != headers_[group].hash) group = i;
            // Hashes of different names may be equal; the text decides.
            for (std::size_t j = group; j < i; ++j) {
                if (Name(headers_[j]) != Name(headers_[i])) continue;
                ++repeats;
                if (!again || headers_[i].line < again->line) {
                    first = &headers_[j];
                    again = &headers_[i];
                }
                break;
            }
        }
        if (repeats == 0) return;
        HX_LOG_WARN << "FASTA file " << Utility::VisibleText(path) << " names "
                    << (repeats == 1 ? "a sequence" : std::to_string(repeats) + " sequences")
                    << " as an earlier one, first " << Utility::Quoted(Name(*again)) << " (lines "
                    << first->line << " and " << again->line
                    << "): its index keeps the first sequence of a name, and the later ones "
                       "cannot be read";
    }

private:
    struct Header
    {
        std::size_t hash;
        std::size_t at;
        std::size_t size;
        int64_t line;
    };
    std::string_view Name(const Header& header) const
    {
        return std::string_view{text_}.substr(header.at, header.size);
    }

    std::vector<Header> headers_;
    std::string text_;
};

}  // namespace

std::runtime_error AsGenomeTextError(const std::runtime_error& error)
{
    const std::string_view said{error.what()};
    if (!said.ends_with(SaveAsUtf8)) return error;
    return std::runtime_error{std::string{said} + std::string{WithoutMark}};
}

std::string_view FastaSequenceName(std::string_view headerText) noexcept
{
    std::size_t begin = 0;
    while (begin < headerText.size() && IsNameBreak(headerText[begin]) && headerText[begin] != '\0')
        ++begin;
    std::size_t end = begin;
    while (end < headerText.size() && !IsNameBreak(headerText[end]))
        ++end;
    return headerText.substr(begin, end - begin);
}

std::size_t FindTextFault(const char* text, std::size_t size, char next) noexcept
{
    const void* nul = std::memchr(text, '\0', size);
    const std::size_t nulAt =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
    // A CR LF file holds a CR on every line: each is looked at in turn.
    for (std::size_t from = 0; from < nulAt;) {
        const void* cr = std::memchr(text + from, '\r', nulAt - from);
        if (cr == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - text);
        const char after = at + 1 < size ? text[at + 1] : next;
        if (after != '\n' && after != '\r') return at;
        from = at + 1;
    }
    return nulAt;
}

void ThrowTextFault(std::string_view text, std::size_t at, bool atFileStart,
                    const std::string& path, int64_t lineNumber)
{
    const std::size_t from = at > FaultContext ? at - FaultContext : 0;
    const std::string_view line = text.substr(from, at - from + FaultContext);
    try {
        CheckTextLine(line, atFileStart && from == 0, path, lineNumber);
        // The byte after a CR at the end of what is held is more text.
        if (text[at] == '\r') CheckTextLine(std::string{"\r "}, false, path, lineNumber);
    } catch (const std::runtime_error& error) {
        throw AsGenomeTextError(error);
    }
    throw std::logic_error{"a text fault that the text judgement passes"};
}

namespace {

// The run of bases from text[i]: sixteen bytes are tested at once where
// the machine can, line after line, as a genome is nearly all bases.
std::size_t EndOfBaseBytes(const char* text, std::size_t i, std::size_t size) noexcept
{
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7f);
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Compared as signed bytes, 0x80-0xff are below the blank: no bases.
        const __m128i bases =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, blank), _mm_cmplt_epi8(bytes, del));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(bases)) & 0xffffU;
        if (others != 0) return i + static_cast<std::size_t>(__builtin_ctz(others));
        i += 16;
    }
#endif
    while (i < size && IsFastaBase(text[i]))
        ++i;
    return i;
}

// The byte at line[at] in a message's words.
std::string ByteWords(std::string_view line, std::size_t at)
{
    const auto c = static_cast<unsigned char>(line[at]);
    if (line.substr(at).starts_with(Utf8ByteOrderMark))
        return "a UTF-8 byte-order mark (the bytes EF BB BF)";
    switch (c) {
        case '\0':
            return "a NUL byte";
        case '\t':
            return "a tab";
        case '\r':
            return "a carriage return";
        case ' ':
            return "a blank";
        default:
            break;
    }
    if (c > 0x20 && c < 0x7f) return "the character " + Utility::Quoted(line.substr(at, 1));
    static constexpr char hex[] = "0123456789ABCDEF";
    return std::string{"the byte 0x"} + hex[c >> 4] + hex[c & 0xF];
}

std::string FileLabel(const std::string& path) { return "file: " + Utility::Quoted(path); }

}  // namespace

std::size_t EndOfBaseRun(const char* text, std::size_t i, std::size_t size) noexcept
{
    return EndOfBaseBytes(text, i, size);
}

void ThrowNoBase(std::string_view line, std::size_t at, bool lineStart, const std::string& path,
                 std::string_view sequence, int64_t lineNumber, NeededLine needed)
{
    const std::string where = FileLabel(path) + ": line " + std::to_string(lineNumber) +
                              ", among the bases of sequence " + Utility::Quoted(sequence) + ", ";
    // A UTF-16 genome's NULs are told as such, as by every reader of text.
    if (line[at] == '\0' && WideTextEncoding(line) != nullptr)
        ThrowTextFault(line, at, false, path, lineNumber);
    if (lineStart && at == 0 && line.starts_with(Utf8ByteOrderMark)) {
        throw PlainTextError{where +
                                 "begins with a UTF-8 byte-order mark (the bytes EF BB BF), which "
                                 "only the start of a file may hold: files each saved with one "
                                 "were joined",
                             "remove it from the line"};
    }
    // htslib reads every line of a sequence but its last at the length of
    // its first: a byte removed where it stood in a base's place would leave
    // the line a base short, and the genome unreadable in turn.
    std::string advice =
        "put the base it stands for in its place, or remove it if it stands for none";
    switch (needed.kind) {
        case NeededLine::Kind::Last:
            break;
        case NeededLine::Kind::Bases:
            advice += ", so that the line holds " + std::to_string(needed.bases) +
                      " bases as the sequence's other lines but its last do (its index reads "
                      "them all at one length)";
            break;
        case NeededLine::Kind::Unknown:
            advice +=
                ", so that the line holds as many bases as the sequence's other lines but its "
                "last (its index reads them all at one length)";
            break;
    }
    advice += "; or give a fresh copy of the genome";
    throw PlainTextError{where + "holds " + ByteWords(line, at) +
                             ", which is no base (bases are the printable characters but the "
                             "blank): htslib passes over it and reads the bases after it at the "
                             "wrong places",
                         advice};
}

// The scanner's state: the line being read, the sequence it belongs to,
// the lines of that sequence as its index will read them, and a fault
// found that waits for the lines after it to tell how long its line must
// be.
class FastaTextScanner::State
{
public:
    explicit State(std::string path) : path_{std::move(path)} {}

    void Feed(std::string_view text)
    {
        while (!text.empty()) {
            const void* newline = std::memchr(text.data(), '\n', text.size());
            const std::size_t end =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data())
                        : text.size();
            Piece(text.substr(0, end), newline != nullptr);
            text.remove_prefix(newline ? end + 1 : end);
        }
    }

    FastaTextSummary Finish()
    {
        // A last line without a line feed ends with the text.
        if (!atLineStart_) EndLine();
        if (pending_) ResolvePending(Kind::Header);
        EndSequence();
        FastaTextSummary summary;
        if (anyHeader_ && !basesSinceHeader_) {
            summary.emptyLast = true;
            summary.emptyLastName = std::string{FastaSequenceName(header_)};
            summary.emptyLastLine = headerLine_;
        }
        names_.WarnOfRepeats(path_);
        return summary;
    }

private:
    enum class Kind
    {
        BeforeFirstHeader,
        Header,
        Bases
    };

    // A fault found, held until the bytes after it on its line tell what
    // it is (a NUL among UTF-16 text, a mark) and, for a byte among the
    // bases, the lines after it how long its line must be.
    struct Pending
    {
        std::string line;
        std::size_t at = 0;
        bool lineStart = false;
        bool text = false;  // in a header or before the first: judged as text
        int64_t lineNumber = 0;
        std::string sequence;
        int64_t sequenceLine = 0;  // the fault's line among the sequence's
        int linesAfter = -1;       // the sequence's lines ended after it (its own: -1)
        uint64_t nextBases = 0;    // the bases of the line after it
        bool lineKnown = false;    // enough of its own line is held
    };

    // The bytes htslib passes over from where a line's bases end (a CR
    // before the LF, a blank or tab that ends the line): its first bytes
    // are kept to name it, should the line turn out not to be read as its
    // index says.
    struct Tail
    {
        uint64_t at = 0;  // its place in the line
        std::array<char, 4> bytes{};
        std::size_t held = 0;
    };

    // A line of a sequence, as htslib's index counts it.
    struct BaseLine
    {
        uint64_t bases = 0;
        uint64_t bytes = 0;  // with its line feed
        int64_t lineNumber = 0;
        int64_t sequenceLine = 0;
        std::optional<Tail> tail;
    };

    // Part of the current line up to its line feed (`ended`) or to the end
    // of what was fed.
    void Piece(std::string_view piece, bool ended)
    {
        if (atLineStart_) StartLine(piece);
        if (kind_ == Kind::Bases) {
            if (pending_) {
                if (pending_->linesAfter < 0) HoldFaultLine(piece);
                MeasureBases(piece);
            } else {
                JudgeBases(piece);
            }
        } else if (pending_) {
            HoldFaultLine(piece);
        } else if (pendingCr_ && !piece.empty() && piece.front() != '\r') {
            CarriageReturnFault(piece);
        } else {
            JudgeText(piece, ended);
            if (kind_ == Kind::Header && !pending_) KeepHeader(piece, ended);
        }
        pendingCr_ = !ended && !piece.empty() && piece.back() == '\r';
        if (!ended && lineHead_.size() == lineBytes_ && lineHead_.size() < FaultContext)
            lineHead_.append(piece.substr(0, FaultContext - lineHead_.size()));
        lineBytes_ += piece.size();
        atLineStart_ = false;
        if (ended) EndLine();
    }

    void StartLine(std::string_view piece)
    {
        const bool header = !piece.empty() && piece.front() == '>';
        const Kind kind = header       ? Kind::Header
                          : anyHeader_ ? Kind::Bases
                                       : Kind::BeforeFirstHeader;
        if (pending_) ResolvePending(kind);
        if (header) EndSequence();
        kind_ = kind;
        if (header) {
            anyHeader_ = true;
            basesSinceHeader_ = false;
            headerLine_ = lineNumber_;
            header_.clear();
            headerMarkJudged_ = false;
            sequenceLine_ = 0;
        } else if (kind == Kind::Bases) {
            ++sequenceLine_;
        }
    }

    void EndLine()
    {
        if (kind_ == Kind::Header) {
            sequence_ = std::string{FastaSequenceName(header_)};
            names_.Add(sequence_, headerLine_);
        }
        const uint64_t bases = lineTail_ ? lineTail_->at : lineBytes_;
        if (pending_ && pending_->linesAfter < 0) {
            // The fault's own line, a line with bases: the lines before it
            // are lines before another.
            if (kind_ == Kind::Bases) BasesFollow();
            FaultLineKnown();
        }
        if (pending_) {
            if (pending_->sequenceLine == 1 && pending_->linesAfter == 0)
                pending_->nextBases = bases;
            ++pending_->linesAfter;
        } else if (kind_ == Kind::Bases) {
            const uint64_t bytes = lineBytes_ + 1;
            if (previous_ && !empty_ && bases == previous_->bases && bytes == previous_->bytes &&
                bases == first_->bases && bytes == first_->bytes) {
                // Nearly every line: one like the first after another, which
                // leaves nothing to judge yet.
                previous_->lineNumber = lineNumber_;
                previous_->sequenceLine = sequenceLine_;
                previous_->tail = lineTail_;
            } else {
                LineDone({bases, bytes, lineNumber_, sequenceLine_, lineTail_});
            }
        }
        ++lineNumber_;
        atLineStart_ = true;
        pendingCr_ = false;
        lineBytes_ = 0;
        lineTail_.reset();
        lineHead_.clear();
    }

    // Where the bases of a line end, on a line after a fault.
    void MeasureBases(std::string_view piece)
    {
        if (lineTail_) return;
        const std::size_t end = EndOfBaseRun(piece.data(), 0, piece.size());
        if (end < piece.size()) lineTail_ = Tail{lineBytes_ + end};
    }

    // The line around a fault at piece[fault]: from its start when that is
    // held, else the bytes about it; `at` is the fault's place in it.
    std::string FaultLine(std::string_view piece, std::size_t fault, std::size_t& at,
                          bool& lineStart) const
    {
        const std::string_view after = piece.substr(0, fault + FaultContext);
        lineStart = lineHead_.size() == lineBytes_;
        if (lineStart) {
            at = lineHead_.size() + fault;
            return lineHead_ + std::string{after};
        }
        const std::size_t from = fault > FaultContext ? fault - FaultContext : 0;
        at = fault - from;
        return std::string{after.substr(from)};
    }

    // A CR that ended the last piece, with text after it on the line.
    void CarriageReturnFault(std::string_view piece)
    {
        Found("\r" + std::string{piece.substr(0, FaultContext)}, 0, false, true);
    }

    // Headers and the lines before the first one: bytes no text holds, and
    // a mark that begins a later line (where files were joined).
    void JudgeText(std::string_view piece, bool ended)
    {
        if (kind_ == Kind::BeforeFirstHeader && lineNumber_ > 1) JudgeLineStart(piece, ended);
        const std::size_t fault = FindTextFault(piece.data(), piece.size(), ended ? '\n' : '\r');
        if (fault == piece.size()) return;
        std::size_t at = 0;
        bool lineStart = false;
        std::string line = FaultLine(piece, fault, at, lineStart);
        Found(std::move(line), at, lineStart, true);
    }

    void JudgeLineStart(std::string_view piece, bool ended)
    {
        if (lineBytes_ >= Utf8ByteOrderMark.size()) return;
        lineStart_.append(piece.substr(0, Utf8ByteOrderMark.size() - lineStart_.size()));
        if (lineStart_.size() < Utf8ByteOrderMark.size() && !ended) return;
        const bool mark = lineStart_ == Utf8ByteOrderMark;
        lineStart_.clear();
        if (mark) CheckTextLine(Utf8ByteOrderMark, false, path_, lineNumber_);
    }

    // The bytes of a line of bases: its bases, then the bytes htslib passes
    // over up to the line end. A base after such a byte is read one place
    // early, and so is every base after it: the byte is a fault.
    void JudgeBases(std::string_view piece)
    {
        std::size_t i = 0;
        if (!lineTail_) {
            i = EndOfBaseRun(piece.data(), 0, piece.size());
            if (i > 0) basesSinceHeader_ = true;
            if (i == piece.size()) return;
            lineTail_ = Tail{lineBytes_ + i};
        }
        Tail& tail = *lineTail_;
        for (std::size_t k = i; k < piece.size() && tail.held < tail.bytes.size(); ++k)
            tail.bytes[tail.held++] = piece[k];
        const char* base = std::find_if(piece.data() + i, piece.data() + piece.size(), IsFastaBase);
        if (base == piece.data() + piece.size()) return;
        basesSinceHeader_ = true;
        BaseAfterTail(piece);
    }

    // The line's first byte passed over is a fault: held with the bytes
    // about it, from where it stands.
    void BaseAfterTail(std::string_view piece)
    {
        const Tail& tail = *lineTail_;
        std::size_t at = 0;
        bool lineStart = false;
        std::string line;
        if (tail.at >= lineBytes_) {
            line = FaultLine(piece, static_cast<std::size_t>(tail.at - lineBytes_), at, lineStart);
        } else if (lineHead_.size() == lineBytes_) {
            at = static_cast<std::size_t>(tail.at);
            lineStart = true;
            line = lineHead_ + std::string{piece.substr(0, FaultContext)};
        } else {
            // Far into a long line: the bytes kept from it on, then this piece.
            const auto before =
                static_cast<std::size_t>(std::min<uint64_t>(tail.held, lineBytes_ - tail.at));
            line =
                std::string{tail.bytes.data(), before} + std::string{piece.substr(0, FaultContext)};
        }
        Found(std::move(line), at, lineStart, false);
    }

    // A fault found in what is fed: held until its words are known, so that
    // they are the same wherever the pieces fed end.
    void Found(std::string line, std::size_t at, bool lineStart, bool text)
    {
        pending_ =
            Pending{std::move(line), at, lineStart, text, lineNumber_, sequence_, sequenceLine_};
        if (pending_->line.size() >= at + FaultContext) FaultLineKnown();
    }

    // More of the fault's line, up to what its words are told by.
    void HoldFaultLine(std::string_view piece)
    {
        Pending& fault = *pending_;
        if (fault.lineKnown) return;
        fault.line.append(piece.substr(0, fault.at + FaultContext - fault.line.size()));
        if (fault.line.size() >= fault.at + FaultContext) FaultLineKnown();
    }

    // The fault's line is held: a fault of text, a NUL among UTF-16 text
    // or a mark that begins the line is thrown now; a byte that is no base
    // waits for the lines after it.
    void FaultLineKnown()
    {
        Pending& fault = *pending_;
        if (fault.lineKnown) return;
        fault.lineKnown = true;
        if (fault.text) ThrowTextFault(fault.line, fault.at, false, path_, fault.lineNumber);
        const std::string_view line{fault.line};
        const bool mark = fault.lineStart && fault.at == 0 && line.starts_with(Utf8ByteOrderMark);
        const bool wide = line[fault.at] == '\0' && WideTextEncoding(line) != nullptr;
        if (mark || wide)
            ThrowNoBase(line, fault.at, fault.lineStart, path_, fault.sequence, fault.lineNumber,
                        {});
    }

    // The line after a fault (or the end of the text, told as a header)
    // begins: enough may now be known of the sequence's lines.
    void ResolvePending(Kind next)
    {
        const Pending& fault = *pending_;
        NeededLine needed;
        if (next != Kind::Bases) {
            needed.kind =
                fault.linesAfter == 0 ? NeededLine::Kind::Last : NeededLine::Kind::Unknown;
        } else if (fault.sequenceLine > 1) {
            needed = {NeededLine::Kind::Bases, first_ ? first_->bases : 0};
        } else if (fault.linesAfter == 1) {
            needed = {NeededLine::Kind::Bases, fault.nextBases};
        } else {
            return;
        }
        if (needed.kind == NeededLine::Kind::Bases && needed.bases == 0)
            needed.kind = NeededLine::Kind::Unknown;
        ThrowNoBase(fault.line, fault.at, fault.lineStart, path_, fault.sequence, fault.lineNumber,
                    needed);
    }

    // A line of the sequence ended without a fault. Lines without bases
    // wait for what follows them: the end of the sequence, or bases,
    // which htslib cannot index after them. A line with bases is judged
    // once the next line with bases tells that it was not the last.
    void LineDone(BaseLine line)
    {
        if (line.bases == 0) {
            if (!empty_) empty_ = std::move(line);
            return;
        }
        BasesFollow();
        if (!first_) first_ = line;
        previous_ = std::move(line);
    }

    // A line with bases follows the lines held.
    void BasesFollow()
    {
        if (empty_) ThrowEmptyLine(*empty_);
        if (previous_) JudgeLine(*previous_, false);
    }

    // A header or the end of the text: the sequence's last line with bases
    // is judged as its last.
    void EndSequence()
    {
        if (previous_) {
            JudgeLine(*previous_, true);
        } else if (empty_ && empty_->tail && TailHoldsMoreThanCrs(*empty_->tail)) {
            // A sequence of one line without bases: htslib would index it
            // with no bases per line, which no reader can divide by.
            ThrowNoBase({empty_->tail->bytes.data(), empty_->tail->held}, 0, true, path_, sequence_,
                        empty_->lineNumber, {NeededLine::Kind::Last, 0});
        }
        first_.reset();
        previous_.reset();
        empty_.reset();
    }

    static bool TailHoldsMoreThanCrs(const Tail& tail)
    {
        return std::any_of(tail.bytes.begin(), tail.bytes.begin() + tail.held,
                           [](char c) { return c != '\r'; });
    }

    // htslib's index reads every line but the last as holding the bases
    // and the bytes of the first, and the last as holding no more; it
    // checks the bytes alone. Where the bytes it passes over make up the
    // difference, the bases are read at the wrong places, and the byte
    // that does is the fault; where the line end is the first line's, the
    // bytes differ too, and htslib tells the line's other length itself.
    void JudgeLine(const BaseLine& line, bool last) const
    {
        const BaseLine& first = *first_;
        if (line.lineNumber == first.lineNumber) return;
        const bool fits = last ? line.bases <= first.bases && line.bytes <= first.bytes
                               : line.bases == first.bases && line.bytes == first.bytes;
        if (fits) return;
        const uint64_t end = line.bytes - line.bases;
        const uint64_t firstEnd = first.bytes - first.bases;
        if (end > firstEnd) {
            TailFault(line, last ? NeededLine{NeededLine::Kind::Last, 0}
                                 : NeededLine{NeededLine::Kind::Bases, first.bases});
        }
        if (end < firstEnd) {
            if (line.sequenceLine == first.sequenceLine + 1)
                TailFault(first, {NeededLine::Kind::Bases, line.bases});
            ThrowLineLength(line, first);
        }
    }

    [[noreturn]] void TailFault(const BaseLine& line, NeededLine needed) const
    {
        const Tail& tail = *line.tail;
        ThrowNoBase({tail.bytes.data(), tail.held}, 0, tail.at == 0, path_, sequence_,
                    line.lineNumber, needed);
    }

    [[noreturn]] void ThrowLineLength(const BaseLine& line, const BaseLine& first) const
    {
        throw PlainTextError{
            Where(line.lineNumber) + "holds " + std::to_string(line.bases) + " bases in " +
                std::to_string(line.bytes) + " bytes with its line end, where the sequence's " +
                "first line holds " + std::to_string(first.bases) + " in " +
                std::to_string(first.bytes) +
                ": its index reads every line but the last as the first, and the last as "
                "holding no more, so the bases after it would be read at the wrong places",
            "give the line the first line's bases and line end; or give a fresh copy of the "
            "genome"};
    }

    [[noreturn]] void ThrowEmptyLine(const BaseLine& line) const
    {
        const bool empty = !line.tail || !TailHoldsMoreThanCrs(*line.tail);
        throw PlainTextError{Where(line.lineNumber) + (empty ? "is empty" : "holds no base") +
                                 ", and bases of the sequence follow it: htslib ends a sequence's "
                                 "bases at a line without any, and cannot index the file",
                             "remove the line"};
    }

    std::string Where(int64_t lineNumber) const
    {
        return FileLabel(path_) + ": line " + std::to_string(lineNumber) +
               ", among the bases of sequence " + Utility::Quoted(sequence_) + ", ";
    }

    // The text after a header's '>', for its name; a UTF-8 mark where the
    // name begins (right after the '>', or after the blanks htslib passes
    // over there) would become part of the name, which the index would
    // then hold and every reader refuse.
    void KeepHeader(std::string_view piece, bool ended)
    {
        if (lineBytes_ == 0) piece.remove_prefix(1);
        if (header_.size() < FaultContext)
            header_.append(piece.substr(0, FaultContext - header_.size()));
        if (headerMarkJudged_) return;
        const std::size_t name = header_.find_first_not_of(" \t\v\f\r");
        const bool held = ended || header_.size() >= FaultContext;
        if (name == std::string::npos) {
            headerMarkJudged_ = held;
            return;
        }
        if (header_.size() - name < Utf8ByteOrderMark.size() && !held) return;
        headerMarkJudged_ = true;
        if (!std::string_view{header_}.substr(name).starts_with(Utf8ByteOrderMark)) return;
        const std::string where = name == 0
                                      ? "right after its '>'"
                                      : "where its name begins, after the blanks after its '>'";
        throw PlainTextError{FileLabel(path_) + ": line " + std::to_string(lineNumber_) +
                                 ", a '>' header, holds a UTF-8 byte-order mark (the bytes EF BB "
                                 "BF) " +
                                 where + ", which would become part of the sequence's name",
                             "remove it from the line"};
    }

    std::string path_;
    HeaderNames names_;
    int64_t lineNumber_ = 1;   // the line being read
    bool atLineStart_ = true;  // the next byte fed begins a line
    Kind kind_ = Kind::BeforeFirstHeader;
    uint64_t lineBytes_ = 0;        // bytes of the line fed so far
    std::optional<Tail> lineTail_;  // where its bases end, when they do
    std::string lineHead_;          // its start, when it runs on from a piece before
    std::string lineStart_;         // its first bytes, before the first header
    bool pendingCr_ = false;        // the last piece of the line ended in a CR
    std::string header_;            // the last header's text after the '>'
    bool headerMarkJudged_ = false;
    int64_t headerLine_ = 0;
    std::string sequence_;      // the name of the sequence being read
    int64_t sequenceLine_ = 0;  // the line's number among its lines
    // The sequence's lines: its first with bases, the last with bases
    // not judged yet, and the first without bases after it.
    std::optional<BaseLine> first_;
    std::optional<BaseLine> previous_;
    std::optional<BaseLine> empty_;
    bool anyHeader_ = false;
    bool basesSinceHeader_ = true;  // the last header has a base after it
    std::optional<Pending> pending_;
};

FastaTextScanner::FastaTextScanner(std::string path)
    : state_{std::make_unique<State>(std::move(path))}
{}

FastaTextScanner::~FastaTextScanner() = default;

void FastaTextScanner::Feed(std::string_view text) { state_->Feed(text); }

FastaTextSummary FastaTextScanner::Finish() { return state_->Finish(); }

FastaTextSummary CheckFastaText(const std::string& path)
{
    // The start of the file as every reader judges it: what the whole text
    // is (another encoding, classic-Mac line ends). A NUL, a CR inside a
    // line or a mark that begins a later line there is left to the
    // scanner, which words it as a genome's reader (among the bases of a
    // sequence, naming it, or in a header as text).
    try {
        CheckTextStart(path);
    } catch (const PlainTextError& error) {
        using Kind = PlainTextError::Kind;
        if (error.FaultKind() != Kind::Binary && error.FaultKind() != Kind::CarriageReturnInside &&
            error.FaultKind() != Kind::LaterMark)
            throw AsGenomeTextError(error);
    } catch (const std::runtime_error& error) {
        throw AsGenomeTextError(error);
    }
    // A file that cannot be read is the index builder's to report, in the
    // words of its failure.
    const int error = errno;
    const BgzfHandle file{bgzf_open(path.c_str(), "r")};
    errno = error;
    if (!file) return {};
    FastaTextScanner scanner{path};
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = bgzf_read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            errno = error;
            return {};
        }
        if (got == 0) break;
        scanner.Feed({buffer.data(), static_cast<std::size_t>(got)});
    }
    return scanner.Finish();
}

}  // namespace BAM
}  // namespace Helvix
