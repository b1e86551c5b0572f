#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/PlainText.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {

class TextFileReader::TextFileReaderPrivate
{
public:
    explicit TextFileReaderPrivate(std::string filename) : filename_{std::move(filename)}
    {
        // A stale errno from earlier work would otherwise pass for the reason.
        errno = 0;
        handle_.reset(bgzf_open(filename_.c_str(), "ru"));
        if (!handle_) {
            Utility::ThrowFileError("[hxbam] text file reader ERROR: ", "open file", filename_,
                                    errno);
        }
        ReadAhead();
    }

    TextFileReaderPrivate(const TextFileReaderPrivate&) = delete;
    TextFileReaderPrivate& operator=(const TextFileReaderPrivate&) = delete;

    bool GetNext(std::string& line)
    {
        if (lookAhead_.empty()) return false;
        // Swapping hands the caller the line without a copy and gives the
        // look-ahead the caller's old capacity to reuse.
        line.swap(lookAhead_);
        lineNumber_ = lookAheadLine_;
        ReadAhead();
        return true;
    }

    void ReadAhead()
    {
        lookAhead_.clear();
        while (true) {
            errno = 0;
            const int result = bgzf_getline(handle_.get(), '\n', &buffer_.text);
            if (result >= 0) {
                std::string_view text{buffer_.text.s, buffer_.text.l};
                // The marks are looked for in the text as read, so that a
                // compressed file's are found too.
                const bool first = ++linesRead_ == 1;
                // htslib has dropped the CR of a CR LF already.
                if (!IsPlainTextLine(text, first, LineEnd::CrDropped))
                    CheckTextLine(text, first, filename_, linesRead_, LineEnd::CrDropped);
                if (first) text.remove_prefix(ByteOrderMarkLength(text));
                if (text.empty()) continue;
                lookAhead_.assign(text);
                lookAheadLine_ = linesRead_;
                return;
            }
            if (result == -1) return;

            std::ostringstream msg;
            msg << "[hxbam] text file reader ERROR: could not read from file:\n"
                << "  file: " << Utility::VisibleText(filename_) << '\n'
                << "  htslib error code: " << result;
            MaybePrintErrnoReason(msg);
            throw std::runtime_error{msg.str()};
        }
    }

    std::string filename_;
    std::string lookAhead_;
    // Lines read so far, empty ones included, and the lines of the look-ahead
    // and of the line handed out last.
    int64_t linesRead_ = 0;
    int64_t lookAheadLine_ = 0;
    int64_t lineNumber_ = 0;
    BgzfHandle handle_;
    KString buffer_;
};

TextFileReader::TextFileReader(std::string filename)
    : d_{std::make_unique<TextFileReaderPrivate>(std::move(filename))}
{}

TextFileReader::~TextFileReader() = default;
TextFileReader::TextFileReader(TextFileReader&&) noexcept = default;
TextFileReader& TextFileReader::operator=(TextFileReader&&) noexcept = default;

bool TextFileReader::GetNext(std::string& line) { return d_ && d_->GetNext(line); }

int64_t TextFileReader::LineNumber() const { return d_ ? d_->lineNumber_ : 0; }

const std::string& TextFileReader::Filename() const
{
    static const std::string movedFrom;
    return d_ ? d_->filename_ : movedFrom;
}

std::vector<std::string> TextFileReader::ReadAllLines(const std::string& filename)
{
    std::vector<std::string> lines;
    lines.reserve(256);
    TextFileReader reader{filename};
    std::string line;
    while (reader.GetNext(line))
        lines.push_back(std::move(line));
    return lines;
}

}  // namespace BAM
}  // namespace Helvix
