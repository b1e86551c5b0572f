#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/PlainText.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>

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
        std::string_view text;
        LineEnd end = LineEnd::LineFeed;
        while (NextLine(text, end)) {
            // The marks are looked for in the text as read, so that a
            // compressed file's are found too.
            const bool first = ++linesRead_ == 1;
            if (!IsPlainTextLine(text, first))
                CheckTextLine(text, first, filename_, linesRead_, end);
            if (first) text.remove_prefix(ByteOrderMarkLength(text));
            // Of the CRs before the line end only the last is dropped, as
            // htslib's reader does; the readers trim the others.
            if (text.ends_with('\r')) text.remove_suffix(1);
            if (text.empty()) continue;
            lookAhead_.assign(text);
            lookAheadLine_ = linesRead_;
            return;
        }
    }

    // The next line of the text, without its line feed, in the buffer until
    // the next call; false at the end. The text is cut into lines here, not
    // by htslib's line reader, to know whether a line feed ended a line and
    // to judge a line still without one on its first block, not after the
    // whole of a file that holds no line feed has been read into it.
    bool NextLine(std::string_view& line, LineEnd& end)
    {
        std::size_t searched = begin_;
        bool judged = false;
        while (true) {
            const std::size_t newline = buffer_.find('\n', searched);
            if (newline != std::string::npos && newline < end_) {
                line = std::string_view{buffer_}.substr(begin_, newline - begin_);
                begin_ = newline + 1;
                end = LineEnd::LineFeed;
                return true;
            }
            if (atEnd_) {
                if (begin_ == end_) return false;
                line = std::string_view{buffer_}.substr(begin_, end_ - begin_);
                begin_ = end_;
                end = LineEnd::None;
                return true;
            }
            if (!judged && end_ - begin_ >= JudgedLineStart) {
                judged = true;
                const std::string_view start =
                    std::string_view{buffer_}.substr(begin_, end_ - begin_);
                const bool first = linesRead_ == 0;
                if (!IsPlainTextLine(start, first))
                    CheckTextLine(start, first, filename_, linesRead_ + 1, LineEnd::NotYet);
            }
            searched = end_ - begin_;
            Fill();
        }
    }

    // Reads the next block after the unfinished line, which moves to the
    // front of the buffer.
    void Fill()
    {
        buffer_.erase(0, begin_);
        end_ -= begin_;
        begin_ = 0;
        buffer_.resize(end_ + ReadSize);
        errno = 0;
        const ssize_t got = bgzf_read(handle_.get(), buffer_.data() + end_, ReadSize);
        if (got < 0) {
            std::ostringstream msg;
            msg << "[hxbam] text file reader ERROR: could not read from file:\n"
                << "  file: " << Utility::VisibleText(filename_) << '\n'
                << "  htslib error code: " << got;
            MaybePrintErrnoReason(msg);
            throw std::runtime_error{msg.str()};
        }
        end_ += static_cast<std::size_t>(got);
        buffer_.resize(end_);
        atEnd_ = got == 0;
    }

    // What one read of the text takes: a block of BGZF's size.
    static constexpr std::size_t ReadSize = 64 * 1024;

    std::string filename_;
    std::string lookAhead_;
    // Lines read so far, empty ones included, and the lines of the look-ahead
    // and of the line handed out last.
    int64_t linesRead_ = 0;
    int64_t lookAheadLine_ = 0;
    int64_t lineNumber_ = 0;
    BgzfHandle handle_;
    // The text read and not yet cut into lines: [begin_, end_) of buffer_.
    std::string buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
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
