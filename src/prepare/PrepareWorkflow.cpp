#include "prepare/PrepareWorkflow.h"

#include "io/FileUtils.h"
#include "io/index/GroupByReference.h"
#include "io/index/ReferenceGroups.h"
#include "io/index/TviIndex.h"
#include "prepare/PrepareSettings.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// classify finds genes and transcripts by identifier, so a second one of
// the same identifier anywhere in the file would be lost or mixed up there.
SplitHooks DuplicateIdChecks(const PrepareInput& input, std::unordered_set<std::string>& geneIds,
                             std::unordered_set<std::string>& transcriptIds)
{
    const std::string file = Utility::VisibleText(input.Input.string());
    SplitHooks hooks;
    if (input.Type == FileType::GENE_ANNOTATION) {
        hooks.onGene = [&, file](const GffGene& gene) {
            const std::string& geneId = gene.record.geneId;
            if (!geneIds.insert(geneId).second) {
                throw std::runtime_error{"duplicate gene ID detected: (" +
                                         Utility::VisibleText(geneId) + ")\n  file: " + file};
            }
            for (const auto& transcript : gene.transcripts) {
                const std::string& id = transcript.record.transcriptId;
                if (!transcriptIds.insert(id).second) {
                    throw std::runtime_error{"duplicate transcript ID detected: (" +
                                             Utility::VisibleText(id) + ") on gene " +
                                             Utility::VisibleText(geneId) + "\n  file: " + file};
                }
            }
        };
    } else {
        hooks.onTranscript = [&, file](const GffTranscript& transcript) {
            const std::string& id = transcript.record.transcriptId;
            if (!transcriptIds.insert(id).second) {
                throw std::runtime_error{"duplicate transcript ID detected: (" +
                                         Utility::VisibleText(id) + ")\n  file: " + file};
            }
        };
    }
    return hooks;
}

// A file without its last line feed joined to another runs two lines
// together: copied as one line, the second would be lost to classify, and
// its refusal there would name the copy, not the file that was joined. A
// CAGE peak or junction coverage line is at least 7 columns, reference,
// start and end first, a number in column 7; a join is told where a number
// runs into the next line's reference and a whole line of that shape
// follows. Other text files pass.
void CheckNotRunTogether(const PrepareInput& input, std::string_view line, int64_t number,
                         std::vector<std::string_view>& fields)
{
    Utility::SplitViews(Utility::Trim(line), "\t ", fields);
    constexpr std::size_t kWidth = 7;
    if (fields.size() < 2 * kWidth - 1) return;
    if (Utility::NumberTextLength(fields[1]) == 0 || Utility::NumberTextLength(fields[2]) == 0)
        return;
    const auto join = Utility::FindLineJoin(fields, kWidth, {2, 3, 7});
    if (!join) return;
    const std::string_view text = fields[join->field];
    throw std::runtime_error{
        "two lines run together in file " + Utility::Quoted(input.Input.string()) + ", line " +
        std::to_string(number) + ": column " + std::to_string(join->field + 1) + " is " +
        Utility::Quoted(text, '\'', 40) + ", " +
        Utility::Quoted(text.substr(join->number), '\'', 40) +
        " after the number beginning another line, as where a file without its last line "
        "feed was joined to another; break the line after " +
        Utility::Quoted(text.substr(0, join->number)) + " and prepare the file again"};
}

void PrepareFasta(const PrepareInput& input, Utility::Publication& outputs)
{
    HX_LOG_INFO << "Preparing file: " << Utility::Quoted(input.Input.string(), '"')
                << "\n   index : " << Utility::Quoted(input.Index.string(), '"');
    // An index already there is the user's: it is never rebuilt, but it is
    // checked and read as classify will check and read it, so that a damaged
    // one, or a pipe that would never end, is reported now. A BGZF FASTA gets
    // its .gzi beside the .fai.
    std::error_code error;
    const std::string fai = input.Input.string() + ".fai";
    if (!std::filesystem::exists(fai, error)) {
        BAM::FaiIndex::Create(input.Input.string(), &outputs);
    } else {
        CheckInputFile(fai, /*skipGzipCheck=*/true);
        BAM::LoadCheckedFaiIndex(input.Input.string(), FaiRemakeAdvice(input.Input.string()));
    }
}

void PrepareGrouped(const PrepareInput& input, Utility::Publication& outputs)
{
    HX_LOG_INFO << "Preparing file: " << Utility::Quoted(input.Input.string(), '"')
                << "\n  output : " << Utility::Quoted(input.Output.string(), '"')
                << "\n   index : " << Utility::Quoted(input.Index.string(), '"');
    const std::vector<std::string> header = ReadHeaderLines(input.Input);

    ReferenceGroups groups{input.Output};
    std::unordered_set<std::string> geneIds;
    std::unordered_set<std::string> transcriptIds;
    SplitHooks hooks = DuplicateIdChecks(input, geneIds, transcriptIds);
    std::vector<std::string_view> fields;
    hooks.onLine = [&](std::string_view line, int64_t number) {
        CheckNotRunTogether(input, line, number, fields);
    };
    SplitIntoGroups(input.Input.string(), input.Type, groups, hooks);

    // Inputs are plain text (compressed ones are refused), and so is the copy,
    // whatever its name: the .tvi offsets count its bytes.
    BAM::TextFileWriter out{input.Output.string(), BAM::TextFileWriter::Compression::PLAIN,
                            &outputs};
    int64_t offset = 0;
    for (const auto& line : header) {
        out.Write(line);
        offset += static_cast<int64_t>(line.size()) + 1;
    }
    const TviIndex index = CopyGroups(groups, out, offset);
    out.Close();
    SaveTviIndex(index, input.Index, &outputs);
}

// A FASTA file is its own output: only its index is new.
Utility::Publication PlannedOutputs(const PrepareSettings& settings)
{
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    for (const auto& input : settings.Inputs) {
        inputs.push_back(input.Input.string());
        if (input.Type != FileType::FASTA) outputs.push_back(input.Output.string());
        // An index already there is the user's and stays as it is.
        std::error_code error;
        if (input.Type != FileType::FASTA || !std::filesystem::exists(input.Index, error))
            outputs.push_back(input.Index.string());
    }
    return Utility::Publication{std::move(outputs), inputs};
}

}  // namespace

int PrepareWorkflow::Runner(const CLI_v2::Results& options)
{
    const PrepareSettings settings{options};
    Utility::Publication outputs = PlannedOutputs(settings);
    for (const auto& input : settings.Inputs) {
        if (input.Type == FileType::FASTA) {
            PrepareFasta(input, outputs);
        } else {
            PrepareGrouped(input, outputs);
        }
    }
    outputs.Publish();
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
