/*
 * Matches one isoform against the reference transcripts whose spans overlap it and fills a
 * Classification. An isoform of at most one exon is walked straight over the mono-exon references
 * and then, if none matched, the multi-exon ones. Others go through gather, match per gene, rank,
 * take and extend, where later steps hold pointers into the vectors of earlier ones, so both order
 * and lifetimes matter. Gene distances come last because they are measured to the genes the
 * matching chose.
 */
#include "classify/engine/IsoformClassifier.h"

#include "classify/engine/Bases.h"
#include "classify/engine/ExonChains.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using TranscriptMap = Utility::unordered_flat_map<std::string, TranscriptIndex>;

// Gives null both for a chromosome the map lacks and for one with an empty tree, so callers need a
// single test.
const TranscriptIndex* FindIndex(const TranscriptMap& map, const Isoform& isoform)
{
    const auto it = map.find(isoform.chrom);
    if (it == map.end() || it->second.tree.Empty()) return nullptr;
    return &it->second;
}

// Calls f(transcript) for every reference transcript of the map whose span
// overlaps the isoform, in ascending span order and, within a span, in
// annotation order.
template <typename F>
void ForEachOverlapping(const TranscriptMap& map, const Isoform& isoform,
                        std::vector<int32_t>& groups, F f)
{
    const TranscriptIndex* index = FindIndex(map, isoform);
    if (!index) return;
    // The buffer is shared between successive walks over different maps. Group numbers left from
    // an earlier walk would be looked up in the wrong index.
    groups.clear();
    index->tree.Collect(isoform.start, isoform.end, groups);
    for (const int32_t group : groups) {
        for (const Isoform& transcript : index->groups.at(static_cast<size_t>(group))) {
            f(transcript);
        }
    }
}

int32_t ExonCount(const Isoform& isoform) { return static_cast<int32_t>(isoform.exons.size()); }

// Adds in 64 bits, where two 32-bit differences cannot overflow. Signs are dropped first, so -30
// and 20 give 50 and not -10.
int64_t TotalEnd(int32_t dTSS, int32_t dTTS) { return std::llabs(dTSS) + std::llabs(dTTS); }

// Subcategory of a full-splice match from how far its ends lie from the
// reference's.
Subcategory FullSpliceSubcategory(int32_t dTSS, int32_t dTTS)
{
    // Both limits include 50 itself: dTSS = 50 with dTTS = -51 is close at the 5' end only and
    // gives Alternative3End.
    const bool fivePrimeClose = std::abs(dTSS) <= 50;
    const bool threePrimeClose = std::abs(dTTS) <= 50;
    if (fivePrimeClose && threePrimeClose) return Subcategory::ReferenceMatch;
    if (fivePrimeClose) return Subcategory::Alternative3End;
    if (threePrimeClose) return Subcategory::Alternative5End;
    return Subcategory::Alternative3End5End;
}

// One overlapping reference transcript under its gene key.
struct GeneTranscript
{
    // A view, not a copy: the text behind it has to outlive the candidates and also the matches
    // and rankings that carry the view on.
    std::string_view gene;
    const Isoform* transcript;
};

// The match part of the working classification of one gene: what a full
// Classification would hold after the gene's transcripts were examined,
// without copying texts for every candidate.
struct GeneMatch
{
    std::string_view gene;
    StructuralCategory category = StructuralCategory::None;
    Subcategory subcategory = Subcategory::NoSubcategory;
    // Both differences are set only for full and incomplete splice matches; the other categories
    // leave them empty.
    std::optional<int32_t> diffToTSS;
    std::optional<int32_t> diffToTTS;
    int32_t sharedBoundaries = 0;
    int32_t sharedBases = 0;
    std::optional<int32_t> refLength;
    std::optional<int32_t> refExons;
    // -1 marks a span not yet set, which OverlapLength reads as no overlap.
    int32_t refStart = -1;
    int32_t refEnd = -1;
    // Range of this gene's recorded transcripts in the shared list.
    size_t transcriptsBegin = 0;
    size_t transcriptsEnd = 0;
    // The gene has transcripts on the opposite strand of the isoform.
    bool antisense = false;

    // Throws std::bad_optional_access while the differences are empty, so MatchGene tests for a
    // full or incomplete splice match before calling it.
    int64_t TotalEndDistance() const { return TotalEnd(diffToTSS.value(), diffToTTS.value()); }
};

// Transcript ids recorded while matching, null for "novel"; a gene's match
// names its own range of this list.
using RecordedTranscripts = std::vector<const std::string*>;

struct GeneCandidate
{
    int32_t priority = 0;
    int32_t refStart = -1;
    int32_t refEnd = -1;
    std::string_view geneKey;
    // Points into the vector of matches given to RankGenes, which must neither grow nor go away
    // while candidates are in use.
    const GeneMatch* match = nullptr;
};

double Score(const Isoform& isoform, const GeneCandidate& candidate, double exonicBases)
{
    // Example: a reference at 1000 to 3000 and an isoform at 1500 to 3500 overlap by 1500, so
    // coverage is 0.75. With 4 exons against 5 the difference is 1, and 800 shared bases plus 6
    // boundaries over 1000 exonic bases add 0.806, for a score of 0.556. Coverage is at most 1, so
    // one exon of difference can cancel it entirely.
    const GeneMatch& match = *candidate.match;
    const double coverage = static_cast<double>(OverlapLength(candidate.refStart, candidate.refEnd,
                                                              isoform.start, isoform.end)) /
                            static_cast<double>(candidate.refEnd - candidate.refStart);
    // The reference exon count is present for ranked candidates, because MatchGene records a
    // transcript whenever it sets a category.
    const double exonDifference =
        std::abs(static_cast<double>(ExonCount(isoform)) - match.refExons.value());
    return coverage - exonDifference +
           static_cast<double>(match.sharedBases + match.sharedBoundaries) / exonicBases;
}

// Gather: the transcripts that overlap the isoform, multi-exon references
// first, grouped by gene key in ascending order and, within a gene, in the
// order the walks meet them. The list is sized once, so that an isoform
// costs the same few allocations however many candidates it meets.
template <typename GeneKeyOf>
std::vector<GeneTranscript> GatherCandidates(const TranscriptMap& multiExon,
                                             const TranscriptMap& monoExon, const Isoform& isoform,
                                             GeneKeyOf geneKey)
{
    const TranscriptIndex* indexes[2] = {FindIndex(multiExon, isoform),
                                         FindIndex(monoExon, isoform)};
    std::vector<int32_t> groups;
    groups.reserve(64);
    if (indexes[0]) indexes[0]->tree.Collect(isoform.start, isoform.end, groups);
    // Collect appends, so this size is the border in the joined list: group numbers before it
    // belong to the multi-exon index, those from it on to the mono-exon one. The same number can
    // occur on both sides and mean different groups.
    const size_t multiGroups = groups.size();
    if (indexes[1]) indexes[1]->tree.Collect(isoform.start, isoform.end, groups);
    size_t count = 0;
    for (size_t k = 0; k < groups.size(); ++k) {
        // The chosen index is not null here, since a group number can only have come from an index
        // that was found.
        const TranscriptIndex& index = *indexes[k < multiGroups ? 0 : 1];
        // The checked access in this counting pass covers the same numbers that the filling pass
        // below reads unchecked.
        count += index.groups.at(static_cast<size_t>(groups[k])).size();
    }
    std::vector<GeneTranscript> candidates;
    if (count == 0) return candidates;
    candidates.reserve(count);
    for (size_t k = 0; k < groups.size(); ++k) {
        const TranscriptIndex& index = *indexes[k < multiGroups ? 0 : 1];
        for (const Isoform& r : index.groups[static_cast<size_t>(groups[k])]) {
            candidates.push_back({geneKey(r), &r});
        }
    }
    // Stability matters: MatchGene keeps the earlier transcript on ties and expects multi-exon
    // references before mono-exon ones, and an unstable sort could shuffle the transcripts of a
    // gene.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const GeneTranscript& x, const GeneTranscript& y) { return x.gene < y.gene; });
    return candidates;
}

// Match per gene: the best match among one gene's transcripts under the
// category priorities. Every transcript that becomes the gene's best so far
// is appended to `recorded`, and stays there when a later one wins.
GeneMatch MatchGene(const Isoform& isoform, std::span<const GeneTranscript> transcripts,
                    RecordedTranscripts& recorded)
{
    const int32_t isoformExons = ExonCount(isoform);
    GeneMatch w;
    // Needs at least one transcript; the caller passes runs of equal gene keys, which are never
    // empty.
    w.gene = transcripts.front().gene;
    // Both ends start at the current size, so a gene that records nothing keeps an empty range and
    // does not claim another gene's transcripts.
    w.transcriptsBegin = w.transcriptsEnd = recorded.size();
    // Stores what the categories have in common. Category, subcategory and end differences are
    // left to the caller, which must read the old match for its comparison before calling this.
    const auto record = [&](const Isoform& r, const std::string* transcript, int32_t boundaries,
                            int32_t bases) {
        w.sharedBoundaries = boundaries;
        w.sharedBases = bases;
        w.refLength = r.length;
        w.refExons = ExonCount(r);
        w.refStart = r.start;
        w.refEnd = r.end;
        recorded.push_back(transcript);
        w.transcriptsEnd = recorded.size();
    };

    for (const GeneTranscript& entry : transcripts) {
        const Isoform& r = *entry.transcript;
        // A transcript on the other strand only raises the flag and never competes as a match,
        // however well its exons agree.
        if (r.minus != isoform.minus) {
            w.antisense = true;
            continue;
        }
        const int32_t bases = SharedExonBases(isoform.exons, r.exons);
        // A reference of at most one exon has no junctions to compare, so a single shared base is
        // enough. It counts only while the gene has no category yet, and among several such
        // references the first one stays.
        if (r.exons.size() <= 1) {
            if (bases >= 1 && CategoryPriority(w.category) <
                                  CategoryPriority(StructuralCategory::SharesExonicBases)) {
                w.subcategory = Subcategory::MonoExon;
                w.category = StructuralCategory::SharesExonicBases;
                record(r, &r.id, 0, bases);
            }
            continue;
        }
        // Splice sites must agree to the base, while the outer ends may lie up to 999999 bases
        // apart. How far they do lie apart is judged afterwards through dTSS and dTTS.
        const JunctionMatchType m = MatchExonChains(isoform, r, 0, 999999, 999999);
        const auto [dTSS, dTTS] = EndDifferences(isoform, r);
        const int32_t bnd = SharedBoundaries(isoform.exons, r.exons);
        switch (m) {
            case JunctionMatchType::exact:
                // Among full matches only a strictly smaller total end distance wins: against a
                // current 120, another 120 is passed over and 119 replaces it. Any lower category
                // is replaced at once.
                if (w.category == StructuralCategory::FullSpliceMatch &&
                    TotalEnd(dTSS, dTTS) >= w.TotalEndDistance()) {
                    break;
                }
                w.diffToTSS = dTSS;
                w.diffToTTS = dTTS;
                w.category = StructuralCategory::FullSpliceMatch;
                w.subcategory = FullSpliceSubcategory(dTSS, dTTS);
                record(r, &r.id, bnd, bases);
                break;
            case JunctionMatchType::subset: {
                // Computed first whatever follows: an invalid reference
                // exon fails the isoform even if this match is passed over.
                const Subcategory s = ISMSubcategory(isoform, r);
                // Passes over the match if the gene already has an incomplete or full match,
                // unless the current one is incomplete and this one's ends are closer. With a
                // current total of 300, a new 250 replaces it; a full match is never displaced.
                if (CategoryPriority(w.category) >=
                        CategoryPriority(StructuralCategory::IncompleteSpliceMatch) &&
                    !(w.category == StructuralCategory::IncompleteSpliceMatch &&
                      TotalEnd(dTSS, dTTS) < w.TotalEndDistance())) {
                    break;
                }
                w.diffToTSS = dTSS;
                w.diffToTTS = dTTS;
                w.category = StructuralCategory::IncompleteSpliceMatch;
                w.subcategory = s;
                record(r, &r.id, bnd, bases);
                break;
            }
            case JunctionMatchType::partial:
            case JunctionMatchType::concordant:
            case JunctionMatchType::super: {
                // The three relations are treated alike: the first such transcript replaces a
                // lower category, later ones have to beat it, and a full or incomplete match
                // stays.
                bool replace = CategoryPriority(w.category) <
                               CategoryPriority(StructuralCategory::AnyKnownJunction);
                if (!replace && w.category == StructuralCategory::AnyKnownJunction) {
                    const int64_t exonDifference = std::llabs(isoformExons - ExonCount(r));
                    const int64_t currentDifference =
                        std::llabs(int64_t{isoformExons} - w.refExons.value());
                    // More shared boundaries win outright. On equal boundaries either a closer
                    // exon count or more shared bases is enough, so a transcript can win with a
                    // closer exon count while sharing fewer bases. The outcome therefore depends
                    // on the order in which transcripts arrive.
                    replace = w.sharedBoundaries < bnd ||
                              (w.sharedBoundaries == bnd &&
                               (exonDifference < currentDifference || w.sharedBases < bases));
                }
                if (replace) {
                    w.category = StructuralCategory::AnyKnownJunction;
                    w.subcategory = Subcategory::NoSubcategory;
                    record(r, nullptr, bnd, bases);
                }
                break;
            }
            case JunctionMatchType::none:
                if (CategoryPriority(w.category) <
                        CategoryPriority(StructuralCategory::AnyKnownSpliceSite) &&
                    bnd > 0) {
                    w.category = StructuralCategory::AnyKnownSpliceSite;
                    w.subcategory = Subcategory::NoSubcategory;
                    record(r, nullptr, bnd, bases);
                }
                // Still None here means that no boundary is shared. MatchExonChains tries only
                // pairs holding the first exon of either chain, so shared bases are possible:
                // (100,200),(500,600) against (300,400),(550,650) gives none, yet the second exons
                // share 50 bases.
                if (w.category == StructuralCategory::None && bases >= 1) {
                    w.category = StructuralCategory::SharesExonicBases;
                    w.subcategory = Subcategory::NoSubcategory;
                    record(r, nullptr, bnd, bases);
                }
                break;
        }
    }
    return w;
}

// Rank: the genes whose match has a category, best first: by priority, and
// of equal priorities by how well the matched transcript covers and shares
// the isoform's exons. Genes come in ascending key order, which settles
// what the score leaves open.
std::vector<GeneCandidate> RankGenes(const Isoform& isoform, const std::vector<GeneMatch>& matches)
{
    std::vector<GeneCandidate> candidates;
    candidates.reserve(matches.size());
    for (const GeneMatch& match : matches) {
        const int32_t priority = CategoryPriority(match.category);
        // Priority 0 is a gene whose transcripts overlap in span only or lie on the other strand;
        // it cannot win or be named beside the winner.
        if (priority > 0) {
            candidates.push_back({priority, match.refStart, match.refEnd, match.gene, &match});
        }
    }
    if (candidates.empty()) return candidates;

    // Summed once before sorting, as it is the same divisor for all candidates.
    double exonicBases = 0;
    for (const auto& [start, end] : isoform.exons) {
        exonicBases += static_cast<double>(end - start);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](const GeneCandidate& a, const GeneCandidate& b) {
                  // Priority is compared before the score, so a full match beats an incomplete one
                  // however low it scores. It also spares the scoring for unequal pairs.
                  if (a.priority != b.priority) return a.priority > b.priority;
                  return Score(isoform, a, exonicBases) > Score(isoform, b, exonicBases);
              });
    return candidates;
}

// The classification takes over the winning gene's match.
void TakeMatch(Classification& c, const GeneCandidate& best, const RecordedTranscripts& recorded)
{
    const GeneMatch& match = *best.match;
    c.structural_category = match.category;
    c.subcategory = match.subcategory;
    c.diff_to_TSS = match.diffToTSS;
    c.diff_to_TTS = match.diffToTTS;
    c.shared_boundaries = match.sharedBoundaries;
    c.shared_bases = match.sharedBases;
    c.ref_length = match.refLength;
    c.ref_exons = match.refExons;
    c.ref_start = match.refStart;
    c.ref_end = match.refEnd;
    c.associated_genes.emplace(best.geneKey);
    // Takes the transcripts that were the gene's best at some point, not only the last one. With a
    // first match of "novel" and a later full match, both end up in the set; repeated "novel"
    // entries collapse into one.
    for (size_t k = match.transcriptsBegin; k < match.transcriptsEnd; ++k) {
        c.associated_transcripts.insert(recorded[k] ? *recorded[k] : std::string{"novel"});
    }
}

// Extend: the transient categories also name the genes of further matches
// that lie beside, not on, what is already named.
void ExtendTransientGenes(Classification& c, const std::vector<GeneCandidate>& ranked)
{
    // Reads the category TakeMatch has just stored, so it must run after it. A full or incomplete
    // match keeps its single gene.
    if (c.structural_category == StructuralCategory::FullSpliceMatch ||
        c.structural_category == StructuralCategory::IncompleteSpliceMatch) {
        return;
    }
    int32_t spanStart = ranked.front().refStart;
    int32_t spanEnd = ranked.front().refEnd;
    for (size_t k = 1; k < ranked.size(); ++k) {
        const GeneCandidate& other = ranked[k];
        // The span grows over gaps as genes are added. From 100 to 500, a gene at 600 to 900 is
        // added and widens the span to 100 to 900; one at 520 to 580 is then skipped, although it
        // touches neither. Better ranked genes thus shut out later ones.
        if (OverlapLength(spanStart, spanEnd, other.refStart, other.refEnd) > 0) continue;
        c.associated_genes.emplace(other.geneKey);
        spanStart = std::min(spanStart, other.refStart);
        spanEnd = std::max(spanEnd, other.refEnd);
    }
}

}  // namespace

// Gives the order in which categories displace each other during matching. Only the categories the
// matching itself can set have a rank; passing one that is settled later, such as Fusion, throws.
int32_t CategoryPriority(StructuralCategory category)
{
    switch (category) {
        case StructuralCategory::None:
            return 0;
        case StructuralCategory::SharesExonicBases:
            return 1;
        case StructuralCategory::AnyKnownSpliceSite:
            return 2;
        case StructuralCategory::AnyKnownJunction:
            return 3;
        case StructuralCategory::IncompleteSpliceMatch:
            return 4;
        case StructuralCategory::FullSpliceMatch:
            return 5;
        default:
            throw std::out_of_range("key not found");
    }
}

// Keeps the addresses of the annotation maps, not copies, so the annotations must outlive the
// classifier.
IsoformClassifier::IsoformClassifier(const ReferenceAnnotations& annotations,
                                     ClassifierSettings settings)
    : monoExonTranscripts_{&annotations.monoExonTranscripts}
    , multiExonTranscripts_{&annotations.multiExonTranscripts}
    , geneEnds_{&annotations.geneEnds}
    , settings_{settings}
{
    // DownstreamWindow would quietly read a negative window as 0, so the setting is refused here,
    // before an isoform is classified.
    if (settings_.window < 0) {
        throw std::invalid_argument("window must not be negative: " +
                                    std::to_string(settings_.window));
    }
}

Classification IsoformClassifier::Classify(const Isoform& isoform, std::string_view sequence) const
{
    // Comes first, so an isoform whose 3' end lies beyond the sequence throws before the reference
    // is searched.
    std::string window = DownstreamWindow(isoform, sequence, settings_.window);

    Classification classification;
    classification.isoform = isoform.id;
    classification.chrom = isoform.chrom;
    classification.strand = isoform.minus;
    classification.length = isoform.length;
    classification.exons = ExonCount(isoform);
    // An empty window, from a setting of 0 or a 3' end at the sequence's edge, would divide by
    // zero; both fields then keep their initial values. With 12 adenines in 20 bases the
    // percentage is 60.
    if (!window.empty()) {
        const auto adenines = std::count(window.begin(), window.end(), 'A');
        classification.perc_A_downstream_TTS = static_cast<float>(
            100.0 * static_cast<double>(adenines) / static_cast<double>(window.size()));
        classification.seq_A_downstream_TTS = std::move(window);
    }

    if (isoform.exons.size() <= 1) {
        ClassifyMonoExon(classification, isoform);
    } else {
        ClassifyMultiExon(classification, isoform);
    }
    // Has to follow the matching, because it reads the associated genes found there.
    SetGeneDistances(isoform, classification);
    return classification;
}

void IsoformClassifier::ClassifyMonoExon(Classification& c, const Isoform& isoform) const
{
    std::vector<int32_t> groups;
    ForEachOverlapping(*monoExonTranscripts_, isoform, groups, [&](const Isoform& r) {
        const std::string& gene = GeneKey(r);
        // Noted for the walked transcripts on the other strand even if a match on the isoform's
        // own strand is found before or after.
        if (r.minus != isoform.minus) {
            c.antisense_genes.insert(gene);
            return;
        }
        const auto [dTSS, dTTS] = EndDifferences(isoform, r);
        // Any overlap in span with a mono-exon reference on the same strand is a full match, since
        // there are no junctions to disagree. Later references are added only if their ends are
        // strictly closer in total.
        if (c.structural_category == StructuralCategory::None) {
            c.diff_to_TSS = dTSS;
            c.diff_to_TTS = dTTS;
            c.shared_boundaries = 0;
            c.shared_bases = 0;
            c.subcategory = Subcategory::MonoExon;
            c.structural_category = StructuralCategory::FullSpliceMatch;
            c.ref_length = r.length;
            c.ref_exons = ExonCount(r);
            c.associated_genes.insert(gene);
            c.associated_transcripts.insert(r.id);
        } else if (TotalEnd(dTSS, dTTS) < c.TotalEndDistance()) {
            c.AddMatch(std::string{r.id}, std::string{gene}, dTSS, dTTS, r.length, ExonCount(r));
        }
    });
    // Multi-exon references are looked at only when no mono-exon one matched, so their genes,
    // antisense ones included, stay unnamed otherwise.
    if (c.structural_category != StructuralCategory::None) return;

    bool contained = false;
    ForEachOverlapping(*multiExonTranscripts_, isoform, groups, [&](const Isoform& r) {
        // The walk has no early exit; after a containing exon is found, this turns the remaining
        // calls into no-ops.
        if (contained) return;
        // The walk selects by whole span, introns included. An isoform lying wholly inside an
        // intron shares no bases and names neither a gene nor an antisense gene.
        if (SharedExonBases(isoform.exons, r.exons) == 0) return;
        const std::string& gene = GeneKey(r);
        if (r.minus != isoform.minus) {
            c.antisense_genes.insert(gene);
            return;
        }
        const auto [dTSS, dTTS] = EndDifferences(isoform, r);
        // Both borders are inclusive: an isoform from 100 to 500 fits the exon (100, 500).
        const bool inOneExon = std::any_of(r.exons.begin(), r.exons.end(), [&](const Exon& x) {
            return x.first <= isoform.start && isoform.end <= x.second;
        });
        if (inOneExon) {
            c.subcategory = Subcategory::MonoExon;
            c.structural_category = StructuralCategory::IncompleteSpliceMatch;
            c.AddMatch(std::string{r.id}, std::string{gene}, dTSS, dTTS, r.length, ExonCount(r));
            // The gene distances follow in Classify, from the same genes.
            contained = true;
            return;
        }
        const bool startsAtAcceptor =
            std::any_of(r.junctions.begin(), r.junctions.end(),
                        [&](const JunctionPair& j) { return j.second == isoform.start; });
        const bool endsAtDonor =
            std::any_of(r.junctions.begin(), r.junctions.end(),
                        [&](const JunctionPair& j) { return j.first == isoform.end; });
        // With junctions (200,300), (400,800) and (900,1000), an isoform from 300 to 900 starts
        // where one intron ends and ends where another starts, so it spans the intron at 400 to
        // 800. The walk goes on, and a later transcript with a containing exon still changes the
        // category.
        if (startsAtAcceptor && endsAtDonor) {
            c.subcategory = Subcategory::MonoExonByIntronRetention;
            c.structural_category = StructuralCategory::NovelInCatalog;
            c.AddMatch("novel", std::string{gene}, std::nullopt, std::nullopt, r.length,
                       ExonCount(r));
        }
        // Sharing bases is enough to name the gene. If the category is still None after the walk,
        // ClassifyIsoform hands the isoform with these genes to NovelGeneAssigner.
        c.associated_genes.insert(gene);
    });
}

void IsoformClassifier::ClassifyMultiExon(Classification& c, const Isoform& isoform) const
{
    const std::vector<GeneTranscript> candidates =
        GatherCandidates(*multiExonTranscripts_, *monoExonTranscripts_, isoform,
                         [this](const Isoform& r) -> std::string_view { return GeneKey(r); });
    if (candidates.empty()) return;

    std::vector<GeneMatch> matches;
    // There are at most as many genes as candidates. Once RankGenes has run, this vector must stay
    // as it is, since the ranking points into it.
    matches.reserve(candidates.size());
    RecordedTranscripts recorded;
    recorded.reserve(candidates.size());
    const std::span<const GeneTranscript> all{candidates};
    // The candidates are sorted by gene, so equal keys are adjacent and one pass cuts them into
    // runs. Keys A, A, B give the runs 0 to 2 and 2 to 3.
    for (size_t first = 0; first < all.size();) {
        size_t last = first;
        while (last < all.size() && all[last].gene == all[first].gene)
            ++last;
        matches.push_back(MatchGene(isoform, all.subspan(first, last - first), recorded));
        // Every gene's opposite-strand transcripts count, whichever gene
        // wins or whether any does.
        if (matches.back().antisense) c.antisense_genes.emplace(matches.back().gene);
        first = last;
    }

    const std::vector<GeneCandidate> ranked = RankGenes(isoform, matches);
    // No gene reached a category, so the category stays None, though antisense genes may already
    // be noted.
    if (ranked.empty()) return;
    TakeMatch(c, ranked.front(), recorded);
    ExtendTransientGenes(c, ranked);
}

void IsoformClassifier::SetGeneDistances(const Isoform& isoform, Classification& c) const
{
    // Nearest transcript start to the isoform's start and nearest transcript
    // end to its end, over all associated genes; of equal distances the one
    // met first stays. Kept in 64 bits: a float would round distances beyond
    // 16 Mb.
    std::optional<int64_t> toStart;
    std::optional<int64_t> toEnd;
    for (const std::string& gene : c.associated_genes) {
        const GeneEnds& ends = HashMapAt(*geneEnds_, gene);
        for (const int32_t s : ends.starts) {
            const int64_t d = int64_t{isoform.start} - s;
            // Compares sizes but keeps the sign: of -40 and 30 the 30 stays. The strict comparison
            // leaves the first of two equal distances in place.
            if (!toStart || std::llabs(*toStart) > std::llabs(d)) toStart = d;
        }
        for (const int32_t e : ends.ends) {
            const int64_t d = int64_t{isoform.end} - e;
            if (!toEnd || std::llabs(*toEnd) > std::llabs(d)) toEnd = d;
        }
    }
    const auto narrow = [](std::optional<int64_t> v, int64_t sign) -> std::optional<int32_t> {
        // Without associated genes there is nothing to measure to, and the distances stay empty.
        if (!v) return std::nullopt;
        return static_cast<int32_t>(sign * *v);
    };
    // On the minus strand the isoform's end is its 5' end and distances change sign, so positive
    // means further downstream on the isoform's strand. An end at 900 with the nearest gene end at
    // 1000 gives -100 and becomes 100. For the 3' end this is the opposite sense to
    // EndDifferences, where positive means inside the reference.
    if (isoform.minus) {
        c.diff_to_gene_TSS = narrow(toEnd, -1);
        c.diff_to_gene_TTS = narrow(toStart, -1);
    } else {
        c.diff_to_gene_TSS = narrow(toStart, 1);
        c.diff_to_gene_TTS = narrow(toEnd, 1);
    }
}

}  // namespace Transcript
}  // namespace Helvix
