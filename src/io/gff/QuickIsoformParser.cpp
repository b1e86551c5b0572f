#include "io/gff/QuickIsoformParser.h"

#include <climits>

namespace Helvix {
namespace Transcript {

bool QuickIsoformParser::Add(std::string_view raw, std::vector<Isoform>& done)
{
    if (raw.empty()) return false;
    if (raw.front() == '#') return true;
    if (exonShape_ && AddLikeLastExon(raw)) return true;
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
            isoform_.dotStrand = line_.strandText == ".";
            isoform_.start = line_.start - 1;
            isoform_.end = line_.end;
            return true;
        case GffFeatureKind::GENE:
            return Close(done);
        default:
            // Records before the first transcript, or between a gene and
            // the next transcript, belong to none: the reader passes them by.
            if (!open_) return true;
            if (line_.transcriptId != isoform_.id) return false;
            if (line_.kind != GffFeatureKind::EXON) {
                return line_.start > isoform_.start && line_.end <= isoform_.end;
            }
            if (!AddExon(line_.start, line_.end)) return false;
            if (line_.attributes == memo_.text) RememberExonLine(raw);
            return true;
    }
}

bool QuickIsoformParser::AddExon(int32_t start, int32_t end)
{
    if (start <= isoform_.start || end > isoform_.end) return false;
    exons_.emplace_back(start - 1, end);
    length_ += int64_t{end} - start + 1;
    return true;
}

void QuickIsoformParser::RememberExonLine(std::string_view raw)
{
    // The start column follows the type's column and its tab; the shape is
    // kept only for one tab between plain-digit coordinates.
    exonShape_ = false;
    const std::size_t head =
        static_cast<std::size_t>(line_.type.data() - raw.data()) + line_.type.size() + 1;
    if (head > raw.size() || raw[head - 1] != '\t') return;
    const std::size_t startEnd = raw.find('\t', head);
    if (startEnd == std::string_view::npos) return;
    const std::size_t tail = raw.find('\t', startEnd + 1);
    if (tail == std::string_view::npos) return;
    int32_t start = 0;
    int32_t end = 0;
    if (!ReadPlainCoordinate(raw.substr(head, startEnd - head), start) ||
        !ReadPlainCoordinate(raw.substr(startEnd + 1, tail - startEnd - 1), end) ||
        start != line_.start || end != line_.end) {
        return;
    }
    exonHead_.assign(raw.substr(0, head));
    exonTail_.assign(raw.substr(tail));
    exonShape_ = true;
}

bool QuickIsoformParser::AddLikeLastExon(std::string_view raw)
{
    // The same bytes around the numbers read as they did in the last exon
    // line (its type, transcript and attributes); the numbers are read as
    // the line parser reads plain digits.
    if (raw.size() <= exonHead_.size() + exonTail_.size() || !raw.starts_with(exonHead_) ||
        !raw.ends_with(exonTail_)) {
        return false;
    }
    const std::string_view middle =
        raw.substr(exonHead_.size(), raw.size() - exonHead_.size() - exonTail_.size());
    const std::size_t tab = middle.find('\t');
    int32_t start = 0;
    int32_t end = 0;
    if (tab == std::string_view::npos || !ReadPlainCoordinate(middle.substr(0, tab), start) ||
        !ReadPlainCoordinate(middle.substr(tab + 1), end)) {
        return false;
    }
    // A refusal here is the whole line's refusal too: it is read whole next.
    return AddExon(start, end);
}

bool QuickIsoformParser::Finish(std::vector<Isoform>& done)
{
    return Close(done) && anyTranscript_;
}

bool QuickIsoformParser::Close(std::vector<Isoform>& done)
{
    exonShape_ = false;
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
