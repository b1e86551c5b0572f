#pragma once

#include <hxbam/csv/CsvReader.h>
#include <hxbam/text/TextFileWriter.h>

#include <string>
#include <vector>

namespace Helvix {
namespace CSV {

// Writes a delimited table: the comment lines and the header when created,
// then one line per record with the values taken in header order. Output goes
// through a TextFileWriter (".gz" names are compressed, temporary file moved
// into place when finished).
class CsvWriter
{
public:
    // `publication` (may be null) is the run's, as for TextFileWriter.
    CsvWriter(const std::string& filename, std::vector<std::string> header, char delimiter,
              const std::vector<std::string>& comments = {},
              Utility::Publication* publication = nullptr);

    // A record without one of the header columns fails with std::out_of_range
    // before anything of it is written.
    void Write(const CsvRecord& record);

    // A line already joined in header order, without its newline.
    void WriteLine(std::string_view line);

    // Finishes the file and moves it onto its name; throws on any failure.
    // Without it the destructor finishes the file and can only log a failure.
    void Close();

private:
    void WriteValues();

    BAM::TextFileWriter lines_;
    std::vector<std::string> header_;
    std::string delimiter_;
    std::vector<std::string_view> values_;
    std::string line_;
};

}  // namespace CSV
}  // namespace Helvix
