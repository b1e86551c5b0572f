#include "seurat/SeuratWorkflow.h"

#include "ToolInterface.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/Alarm.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Transcript {

DedupLookup WriteInfoCsv(const std::string& dedupFile, const std::string& infoCsv)
{
    std::ifstream in{dedupFile, std::ios::binary};
    if (!in) {
        throw std::runtime_error{"could not open dedup FASTA '" + dedupFile +
                                 "': " + std::system_category().message(errno)};
    }
    BAM::TextFileWriter out{infoCsv};
    out.Write(InfoCsvHeader);

    DedupLookup molecules;
    std::string line;
    std::string infoLine;
    int64_t lineNumber = 0;
    // Lines end at "\n" alone: a carriage return stays part of the header.
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty() || line.front() != '>') continue;
        DedupCsv record;
        try {
            record = ParseDedupFastaHeader(std::string_view{line}.substr(1));
        } catch (const std::exception& error) {
            throw Utility::AlarmException{__FILE__,
                                          __func__,
                                          __LINE__,
                                          Utility::AlarmKind::FileFormatError,
                                          "invalid dedup FASTA header: '" + line + "' (file '" +
                                              dedupFile + "', line " + std::to_string(lineNumber) +
                                              "): " + error.what(),
                                          "FATAL",
                                          "",
                                          ""};
        }
        infoLine.clear();
        AppendInfoCsvLine(infoLine, record);
        out.Write(infoLine);
        std::string id = record.id;
        molecules.insert_or_assign(std::move(id), std::move(record));
    }
    if (in.bad()) throw std::runtime_error{"could not read dedup FASTA '" + dedupFile + "'"};
    out.Close();
    return molecules;
}

int SeuratWorkflow::Runner(const CLI_v2::Results&) { ThrowToolNotAvailable(); }

}  // namespace Transcript
}  // namespace Helvix
