#pragma once

#include <hxbam/text/QueryBase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

// Lines of a plain, gzip or BGZF text file. Empty lines (and lines holding a
// lone carriage return) are never handed out; a CR before the newline is
// dropped, and so is a UTF-8 byte-order mark at the start of the text.
// Every line is judged as PlainText.h says (UTF-16, UTF-32, binary data and
// classic-Mac line ends throw, naming the file and line).
class TextFileReader : public Utility::QueryBase<std::string>
{
public:
    explicit TextFileReader(std::string filename);
    ~TextFileReader() override;

    TextFileReader(TextFileReader&&) noexcept;
    TextFileReader& operator=(TextFileReader&&) noexcept;
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    bool GetNext(std::string& line) override;

    const std::string& Filename() const;
    // The 1-based line in the file, empty lines counted, of the line GetNext
    // returned last; 0 before the first.
    int64_t LineNumber() const;

    static std::vector<std::string> ReadAllLines(const std::string& filename);

private:
    class TextFileReaderPrivate;
    std::unique_ptr<TextFileReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
