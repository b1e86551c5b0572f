#include <hxbam/fasta/FastaReader.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {

FastaReader::FastaReader(std::string filename, std::string what)
    : filename_{std::move(filename)}, what_{std::move(what)}
{
    if (!in_.Open(filename_)) {
        throw std::runtime_error{"could not open " + what_ + " " + Utility::Quoted(filename_) +
                                 ": " + Utility::ErrnoText()};
    }
    // The first header is found here, so that GetNext always starts with one
    // waiting or none at all.
    while (ReadLine()) {
        if (line_.empty()) continue;
        if (line_.front() != '>') {
            // Quoted visibly: this is where a binary file given as FASTA ends.
            throw std::runtime_error{"text before the first header of the " + what_ + ": '" +
                                     Utility::VisibleText(line_, 200) + "' (file " +
                                     Utility::Quoted(filename_) + ", line " +
                                     std::to_string(in_.LineNumber()) + ")"};
        }
        pendingHeaderLine_ = in_.LineNumber();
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
            pendingHeaderLine_ = in_.LineNumber();
            break;
        }
        record.sequence.append(line_);
    }
    return true;
}

bool FastaReader::ReadLine()
{
    const LineReader::ReadStatus status = in_.Read(line_);
    if (status == LineReader::ReadStatus::Failed) {
        throw std::runtime_error{"could not read " + what_ + " " + Utility::Quoted(filename_) +
                                 " after line " + std::to_string(in_.LineNumber()) + ": " +
                                 Utility::ErrnoText()};
    }
    if (status == LineReader::ReadStatus::End) return false;
    // The CR of a CR LF line end (both of a CR CR LF) is neither a base nor
    // part of a header.
    while (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    return true;
}

}  // namespace BAM
}  // namespace Helvix
