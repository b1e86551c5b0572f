#pragma once

// Reads the junction table back by position: the 22 fixed columns in their
// order (their names are not compared), then the sample columns in pairs.

#include "io/tables/Junction.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/QueryBase.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

class JunctionReader : public Utility::QueryBase<Junction>
{
public:
    // Parses the header at once. A file that cannot be opened or has no
    // header line throws std::runtime_error "could not read junctions file
    // header" followed by a line naming the file; a malformed header throws
    // JunctionIO::JunctionIOException.
    explicit JunctionReader(const std::string& fileName);
    // Reads the caller's stream, which the caller keeps alive, judging its
    // text as a file's (PlainText.h).
    explicit JunctionReader(std::istream& in);

    // Fills the record from the next line; false at the end of the input,
    // leaving the record as it was. Empty lines are not skipped: they fail
    // as rows with too few fields.
    bool GetNext(Junction& record) override;

    const std::vector<SampleName>& SampleNames() const { return sampleNames_; }

private:
    void ParseHeader();
    // The next line of the file or stream into line_.
    BAM::LineReader::ReadStatus ReadLine();

    BAM::LineReader file_;        // open when this reader opened the file
    std::istream* in_ = nullptr;  // the caller's stream, else null
    int64_t streamLines_ = 0;     // the lines read from it
    std::string fileName_;
    std::string line_;
    std::vector<SampleName> sampleNames_;
};

}  // namespace Transcript
}  // namespace Helvix
