#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace BAM {

// Writes lines to a plain text file, or to one gzip stream when the target
// name ends in ".gz" (any letter case). Output goes to a temporary file
// beside the target (see FileProducer) and is moved onto the target when the
// writer finishes, or handed to the run's publication (may be null) when
// that lists the target; the target "-" writes to standard output.
//
// Close() finishes the file and reports every failure (write, flush, close,
// rename) by throwing, leaving the target untouched. A writer destroyed
// without Close() finishes the file itself: it is moved only when everything
// was written, and not at all while an exception is unwinding the stack; a
// failure to finish it there is logged as an ERROR record naming the file.
// Code of ours calls Close(), so that such failures stop the run.
class TextFileWriter
{
public:
    enum class Compression
    {
        BY_NAME,  // gzip when the name ends in ".gz"
        PLAIN,
        GZIP
    };

    explicit TextFileWriter(const std::string& filename,
                            Compression compression = Compression::BY_NAME,
                            Utility::Publication* publication = nullptr);
    ~TextFileWriter();

    TextFileWriter(TextFileWriter&&) noexcept;
    TextFileWriter& operator=(TextFileWriter&&) noexcept;
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Writes the line and one newline byte.
    void Write(std::string_view line);

    void Close();

    class TextFileWriterPrivate;

private:
    std::unique_ptr<TextFileWriterPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
