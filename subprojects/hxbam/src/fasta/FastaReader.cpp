#include <hxbam/fasta/FastaReader.h>
#include <hxbam/text/ByteOrderMark.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// An empty line, or one holding nothing but the carriage return of a CRLF
// file, carries nothing in either part of a record.
bool IsBlank(const std::string& line) { return line.empty() || line == "\r"; }

}  // namespace

FastaReader::FastaReader(std::string filename, std::string what)
    : filename_{std::move(filename)}, what_{std::move(what)}
{
    errno = 0;
    in_.open(filename_, std::ios::binary);
    if (!in_) {
        throw std::runtime_error{"could not open " + what_ + " " + Utility::Quoted(filename_) +
                                 ": " + Utility::ErrnoText()};
    }
    // The first header is found here, so that GetNext always starts with one
    // waiting or none at all.
    while (ReadLine()) {
        if (IsBlank(line_)) continue;
        if (line_.front() != '>') {
            // Quoted visibly: this is where a binary file given as FASTA ends.
            throw std::runtime_error{"text before the first header of the " + what_ + ": '" +
                                     Utility::VisibleText(line_, 200) + "' (file " +
                                     Utility::Quoted(filename_) + ", line " +
                                     std::to_string(lineNumber_) + ")"};
        }
        pendingHeaderLine_ = lineNumber_;
        break;
    }
}

bool FastaReader::GetNext(FastaRecord& record)
{
    if (pendingHeaderLine_ == 0) return false;
    headerLine_ = pendingHeaderLine_;
    pendingHeaderLine_ = 0;
    record.header.assign(line_, 1);
    record.sequence.clear();
    while (ReadLine()) {
        if (!line_.empty() && line_.front() == '>') {
            pendingHeaderLine_ = lineNumber_;
            break;
        }
        const bool crlf = !line_.empty() && line_.back() == '\r';
        record.sequence.append(line_, 0, line_.size() - (crlf ? 1 : 0));
    }
    return true;
}

bool FastaReader::ReadLine()
{
    errno = 0;
    if (!std::getline(in_, line_)) {
        // The end of the file sets eof and fail; only a failed read sets bad.
        if (in_.bad()) {
            throw std::runtime_error{"could not read " + what_ + " " + Utility::Quoted(filename_) +
                                     " after line " + std::to_string(lineNumber_) + ": " +
                                     Utility::ErrnoText()};
        }
        return false;
    }
    if (++lineNumber_ == 1) DropByteOrderMark(line_);
    return true;
}

}  // namespace BAM
}  // namespace Helvix
