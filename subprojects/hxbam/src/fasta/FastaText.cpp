#include <hxbam/fasta/FastaText.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/PlainText.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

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

FastaTextSummary CheckFastaText(const std::string& path)
{
    try {
        CheckTextStart(path);
    } catch (const std::runtime_error& error) {
        throw AsGenomeTextError(error);
    }
    // A file that cannot be read is the index builder's to report, in the
    // words of its failure.
    const int error = errno;
    const BgzfHandle file{bgzf_open(path.c_str(), "r")};
    errno = error;
    FastaTextSummary summary;
    if (!file) return summary;

    HeaderNames names;
    std::vector<char> buffer(std::size_t{1} << 20);
    int64_t lineNumber = 1;   // the line that buffer[0] lies on
    bool atLineStart = true;  // buffer[0] begins a line
    bool inHeader = false;    // a header line runs on from the last buffer
    std::string header;       // its text so far, without the '>'
    int64_t headerLine = 0;
    bool basesSinceHeader = true;  // the last header has a base after it
    bool anyHeader = false;
    // A CR that ended the last buffer, judged by the byte after it.
    bool pendingCr = false;

    const auto endHeader = [&] {
        inHeader = false;
        names.Add(FastaSequenceName(header), headerLine);
    };

    for (;;) {
        const ssize_t got = bgzf_read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            errno = error;
            return summary;
        }
        const auto size = static_cast<std::size_t>(got);
        const char* const text = buffer.data();
        if (pendingCr && size > 0 && text[0] != '\n' && text[0] != '\r')
            ThrowTextFault("\r", 0, false, path, lineNumber);
        pendingCr = false;
        if (size == 0) break;

        // A NUL or lone CR anywhere: named by the line it is on.
        const std::size_t fault = FindTextFault(text, size, '\n');
        if (fault < size) {
            const char* begin = text;
            const std::string_view before{text, fault};
            const std::size_t lineStart = before.rfind('\n');
            if (lineStart != std::string_view::npos) begin = text + lineStart + 1;
            const int64_t line = lineNumber + std::count(text, text + fault, '\n');
            // The start of the file was judged whole above, marks and all.
            const std::string_view held{begin, static_cast<std::size_t>(text + size - begin)};
            ThrowTextFault(held.substr(0, held.find('\n')),
                           static_cast<std::size_t>(text + fault - begin), false, path, line);
        }
        pendingCr = text[size - 1] == '\r';

        // Headers: a '>' that begins a line.
        std::size_t at = 0;
        int64_t counted = lineNumber;
        std::size_t countedTo = 0;
        if (inHeader) {
            const void* newline = std::memchr(text, '\n', size);
            const std::size_t end =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
            if (header.size() < FaultContext) header.append(text, std::min(end, FaultContext));
            if (!newline) {
                lineNumber = counted;
                atLineStart = false;
                continue;
            }
            endHeader();
            at = end + 1;
        }
        for (;;) {
            const void* found = at < size ? std::memchr(text + at, '>', size - at) : nullptr;
            const std::size_t gt =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : size;
            // Bases between the last header's line and this one (or the end).
            if (!basesSinceHeader) {
                basesSinceHeader = std::any_of(text + at, text + gt, [](char c) {
                    return static_cast<unsigned char>(c) > 0x20 &&
                           static_cast<unsigned char>(c) < 0x7f;
                });
            }
            if (gt == size) break;
            const bool startsLine = gt == 0 ? atLineStart : text[gt - 1] == '\n';
            if (!startsLine) {
                at = gt + 1;
                continue;
            }
            counted += std::count(text + countedTo, text + gt, '\n');
            countedTo = gt;
            anyHeader = true;
            basesSinceHeader = false;
            headerLine = counted;
            header.clear();
            inHeader = true;
            const void* newline = std::memchr(text + gt, '\n', size - gt);
            const std::size_t end =
                newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
            header.append(text + gt + 1, std::min(end - gt - 1, FaultContext));
            if (!newline) break;
            endHeader();
            at = end + 1;
        }
        lineNumber = counted + std::count(text + countedTo, text + size, '\n');
        atLineStart = text[size - 1] == '\n';
    }
    if (inHeader) endHeader();
    if (anyHeader && !basesSinceHeader) {
        summary.emptyLast = true;
        summary.emptyLastName = std::string{FastaSequenceName(header)};
        summary.emptyLastLine = headerLine;
    }
    names.WarnOfRepeats(path);
    return summary;
}

}  // namespace BAM
}  // namespace Helvix
