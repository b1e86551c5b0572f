#include "io/gff/QuickIsoformParser.h"

#include <climits>

namespace Helvix {
namespace Transcript {

bool QuickIsoformParser::Add(std::string_view raw, std::vector<Isoform>& done)
{
    if (raw.empty()) return false;
    if (raw.front() == '#') return true;
    try {
        ParseGffLineView(raw, geneNameRequired_, line_, memo_);
    } catch (const GffRecordException&) {
        return false;
    }
    switch (line_.kind) {
        case GffFeatureKind::TRANSCRIPT:
            if (!Close(done) || line_.start < 1 || line_.end < line_.start) return false;
            open_ = true;
            anyTranscript_ = true;
            length_ = 0;
            isoform_.id = line_.transcriptId;
            isoform_.chrom = line_.seqid;
            isoform_.geneId = line_.geneId;
            isoform_.geneName = line_.geneName;
            isoform_.minus = line_.minus;
            isoform_.start = line_.start - 1;
            isoform_.end = line_.end;
            return true;
        case GffFeatureKind::GENE:
            return Close(done);
        default:
            // Records before the first transcript, or between a gene and
            // the next transcript, belong to none: the reader passes them by.
            if (!open_) return true;
            if (line_.transcriptId != isoform_.id || line_.start <= isoform_.start ||
                line_.end > isoform_.end) {
                return false;
            }
            if (line_.kind == GffFeatureKind::EXON) {
                exons_.emplace_back(line_.start - 1, line_.end);
                length_ += int64_t{line_.end} - line_.start + 1;
            }
            return true;
    }
}

bool QuickIsoformParser::Finish(std::vector<Isoform>& done)
{
    return Close(done) && anyTranscript_;
}

bool QuickIsoformParser::Close(std::vector<Isoform>& done)
{
    if (!open_) return true;
    open_ = false;
    if (exons_.empty() || length_ > INT32_MAX) return false;
    isoform_.length = static_cast<int32_t>(length_);
    isoform_.exons.assign(exons_.begin(), exons_.end());
    exons_.clear();
    JoinExons(isoform_);
    done.push_back(std::move(isoform_));
    isoform_ = Isoform{};
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
