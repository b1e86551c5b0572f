#include "io/index/GroupByReference.h"

#include "io/gff/GffReaders.h"

#include <hxbam/text/TextFileReader.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/StringUtils.h>

#include <limits>
#include <stdexcept>

namespace Helvix {
namespace Transcript {
namespace {

void AppendTranscript(ReferenceGroups& groups, const std::string& reference,
                      const GffTranscript& transcript)
{
    groups.Append(reference, FormatGffLine(transcript.record));
    for (const auto& child : transcript.children) {
        groups.Append(reference, FormatGffLine(child));
    }
}

}  // namespace

void SplitIntoGroups(const std::string& input, FileType type, ReferenceGroups& groups,
                     const SplitHooks& hooks)
{
    switch (type) {
        case FileType::GENE_ANNOTATION: {
            GffGeneReader reader{input, GffGeneNameRequired::NO};
            for (const GffGene& gene : reader) {
                if (hooks.onGene) hooks.onGene(gene);
                const std::string& reference = gene.record.seqid;
                groups.Append(reference, FormatGffLine(gene.record));
                for (const auto& transcript : gene.transcripts) {
                    AppendTranscript(groups, reference, transcript);
                }
            }
            break;
        }
        case FileType::TRANSCRIPT_ANNOTATION: {
            GffTranscriptReader reader{input, GffGeneNameRequired::NO};
            for (const GffTranscript& transcript : reader) {
                if (hooks.onTranscript) hooks.onTranscript(transcript);
                AppendTranscript(groups, transcript.record.seqid, transcript);
            }
            break;
        }
        case FileType::OTHER_TEXT:
        case FileType::FASTA: {
            BAM::TextFileReader reader{input};
            for (std::string_view line : reader) {
                // Written with LF line ends, as a CR LF file's lines are: the
                // reader drops the last CR before a line end, not a CR CR LF's
                // first.
                while (line.ends_with('\r'))
                    line.remove_suffix(1);
                if (hooks.onLine) hooks.onLine(line, reader.LineNumber());
                groups.Append(FirstField(line), line);
            }
            break;
        }
    }
    groups.Finish();
}

TviIndex CopyGroups(const ReferenceGroups& groups, BAM::TextFileWriter& out, int64_t startOffset)
{
    TviIndex index;
    int64_t offset = startOffset;
    for (const auto& group : groups.Groups()) {
        // The index counts lines in 32 bits; a larger group could not be
        // found again through it.
        if (group.lineCount > std::numeric_limits<int32_t>::max()) {
            throw std::runtime_error{"reference " + Utility::Quoted(group.name) +
                                     " has more lines than an index can count"};
        }
        // Every group is listed, the groups of header lines (under their
        // first word) and of lines without a name (under none) too: the
        // readers look only for the references they need, and the start-up
        // check passes over the rest.
        index.Insert(TviIndexEntry{group.name, offset, static_cast<int32_t>(group.lineCount)});
        ReferenceGroups::ReadGroup(group, [&](std::string_view line) {
            out.Write(line);
            offset += static_cast<int64_t>(line.size()) + 1;
        });
    }
    return index;
}

}  // namespace Transcript
}  // namespace Helvix
