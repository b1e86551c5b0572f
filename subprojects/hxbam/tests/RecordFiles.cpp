/*
 * Reads and writes whole BAM files for the record tests with htslib's own calls. ForEachRecord
 * pulls one record at a time and hands it over to the caller's function, while both WriteRecords
 * overloads end in the same write loop. A failed call that is checked throws std::runtime_error
 * with the path in its text.
 */
#include "RecordFiles.h"

#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {
namespace Testing {
SamHeader ForEachRecord(const std::string& path, const std::function<void(RawBamRecord&&)>& visit)
{
    HtsFileHandle file{sam_open(path.c_str(), "r")};
    if (!file) throw std::runtime_error{"cannot open " + path};
    SamHeader header{sam_hdr_read(file.get())};
    if (!header) throw std::runtime_error{"cannot read the header of " + path};
    for (;;) {
        // A fresh record for each pass, as visit may move the last one away.
        RawBamRecord record;
        const int status = sam_read1(file.get(), header.get(), record.HtslibRecord());
        // sam_read1 gives -1 at the end of the file and less than that on an error.
        if (status < -1) throw std::runtime_error{"cannot read a record of " + path};
        if (status < 0) break;
        record.UpdateTagOffsets();
        visit(std::move(record));
    }
    return header;
}

void WriteRecords(const std::string& path, const sam_hdr_t* header,
                  const std::vector<BamRecord>& records)
{
    HtsFileHandle file{sam_open(path.c_str(), "wb")};
    if (!file || !header || sam_hdr_write(file.get(), header) != 0) {
        throw std::runtime_error{"cannot write " + path};
    }
    for (const auto& record : records) {
        if (sam_write1(file.get(), header, record.Raw().HtslibRecord()) < 0) {
            throw std::runtime_error{"cannot write a record to " + path};
        }
    }
}

void WriteRecords(const std::string& path, const std::vector<BamRecord>& records)
{
    const std::string text{"@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:100000\n"};
    const SamHeader header{sam_hdr_parse(text.size(), text.c_str())};
    WriteRecords(path, header.get(), records);
}

}  // namespace Testing
}  // namespace BAM
}  // namespace Helvix
