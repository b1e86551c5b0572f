/*
 * Groups the lines of one file by reference. The header lines are read first, then the input is
 * split into groups, and finally header and groups go to the output in that order.
 */
#include "sort/SortWorkflow.h"

#include "io/gff/GffWriter.h"
#include "io/index/GroupByReference.h"
#include "io/index/ReferenceGroups.h"
#include "sort/SortSettings.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

bool IsAnnotation(FileType type)
{
    return type == FileType::GENE_ANNOTATION || type == FileType::TRANSCRIPT_ANNOTATION;
}

// GTF has no version line; an output named like a GTF file, or like the
// default name of a sorted GTF file, gets none.
bool OmitVersionLine(std::string_view output)
{
    // The match is case-sensitive and looks at the output name, not the input type: "x.gtf.sorted"
    // omits the line, "x.gff.sorted" keeps it.
    return output.ends_with(".gtf") || output.ends_with(".gtf.sorted");
}

}  // namespace

int SortWorkflow::Runner(const CLI_v2::Results& options)
{
    const SortSettings settings{options};
    Utility::Publication outputs{{settings.OutputFile}, {settings.InputFile}};
    const std::vector<std::string> header = ReadHeaderLines(settings.InputFile);

    ReferenceGroups groups{settings.OutputFile};
    SplitHooks hooks;
    // The hook only warns about the gene, which it receives as const.
    hooks.onGene = [](const GffGene& gene) {
        if (gene.transcripts.empty())
            HX_LOG_WARN << "Gene " << Utility::VisibleText(gene.record.geneId)
                        << " has no transcripts";
    };
    SplitIntoGroups(settings.InputFile, settings.Type, groups, hooks);

    BAM::TextFileWriter out{settings.OutputFile, BAM::TextFileWriter::Compression::BY_NAME,
                            &outputs};
    // Only annotation headers are rebuilt; for other types the lines read from the input are
    // written unchanged.
    const std::vector<std::string> headerOut =
        IsAnnotation(settings.Type) ? GffHeaderLines(header, OmitVersionLine(settings.OutputFile))
                                    : header;
    for (const auto& line : headerOut) {
        out.Write(line);
    }
    CopyGroups(groups, out, 0);
    // Closed before publishing, so the writer has finished with the file by then.
    out.Close();
    outputs.Publish();
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
