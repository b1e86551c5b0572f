#include "classify/engine/IsoformClassifier.h"

#include "classify/engine/Bases.h"
#include "classify/engine/ExonChains.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using TranscriptMap = Utility::unordered_flat_map<std::string, TranscriptIndex>;

// Calls f(transcript) for every reference transcript of the map whose span
// overlaps the isoform, in ascending span order and, within a span, in
// annotation order.
template <typename F>
void ForEachOverlapping(const TranscriptMap& map, const Isoform& isoform,
                        std::vector<int32_t>& groups, F f)
{
    const auto it = map.find(isoform.chrom);
    if (it == map.end() || it->second.tree.Empty()) return;
    const TranscriptIndex& index = it->second;
    groups.clear();
    index.tree.Collect(isoform.start, isoform.end, groups);
    for (const int32_t group : groups) {
        for (const Isoform& transcript : index.groups.at(static_cast<size_t>(group))) {
            f(transcript);
        }
    }
}

int32_t ExonCount(const Isoform& isoform) { return static_cast<int32_t>(isoform.exons.size()); }

int64_t TotalEnd(int32_t dTSS, int32_t dTTS) { return std::llabs(dTSS) + std::llabs(dTTS); }

// Subcategory of a full-splice match from how far its ends lie from the
// reference's.
Subcategory FullSpliceSubcategory(int32_t dTSS, int32_t dTTS)
{
    const bool fivePrimeClose = std::abs(dTSS) <= 50;
    const bool threePrimeClose = std::abs(dTTS) <= 50;
    if (fivePrimeClose && threePrimeClose) return Subcategory::ReferenceMatch;
    if (fivePrimeClose) return Subcategory::Alternative3End;
    if (threePrimeClose) return Subcategory::Alternative5End;
    return Subcategory::Alternative3End5End;
}

// The match part of the working classification of one gene: what a full
// Classification would hold after the gene's transcripts were examined,
// without copying texts for every candidate.
struct GeneMatch
{
    StructuralCategory category = StructuralCategory::None;
    Subcategory subcategory = Subcategory::NoSubcategory;
    std::optional<int32_t> diffToTSS;
    std::optional<int32_t> diffToTTS;
    int32_t sharedBoundaries = 0;
    int32_t sharedBases = 0;
    std::optional<int32_t> refLength;
    std::optional<int32_t> refExons;
    int32_t refStart = -1;
    int32_t refEnd = -1;
    // Range of this gene's recorded transcripts in the shared list.
    size_t transcriptsBegin = 0;
    size_t transcriptsEnd = 0;

    int64_t TotalEndDistance() const { return TotalEnd(diffToTSS.value(), diffToTTS.value()); }
};

struct GeneCandidate
{
    int32_t priority = 0;
    int32_t refStart = -1;
    int32_t refEnd = -1;
    std::string_view geneKey;
    const GeneMatch* match = nullptr;
};

double Score(const Isoform& isoform, const GeneCandidate& candidate, double exonicBases)
{
    const GeneMatch& match = *candidate.match;
    const double coverage = static_cast<double>(OverlapLength(candidate.refStart, candidate.refEnd,
                                                              isoform.start, isoform.end)) /
                            static_cast<double>(candidate.refEnd - candidate.refStart);
    const double exonDifference =
        std::abs(static_cast<double>(ExonCount(isoform)) - match.refExons.value());
    return coverage - exonDifference +
           static_cast<double>(match.sharedBases + match.sharedBoundaries) / exonicBases;
}

}  // namespace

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

IsoformClassifier::IsoformClassifier(const ReferenceAnnotations& annotations,
                                     ClassifierSettings settings)
    : monoExonTranscripts_{&annotations.monoExonTranscripts}
    , multiExonTranscripts_{&annotations.multiExonTranscripts}
    , geneEnds_{&annotations.geneEnds}
    , settings_{settings}
{
    if (settings_.window < 0) {
        throw std::invalid_argument("window must not be negative: " +
                                    std::to_string(settings_.window));
    }
}

Classification IsoformClassifier::Classify(const Isoform& isoform, std::string_view sequence) const
{
    std::string window = DownstreamWindow(isoform, sequence, settings_.window);

    Classification classification;
    classification.isoform = isoform.id;
    classification.chrom = isoform.chrom;
    classification.strand = isoform.minus;
    classification.length = isoform.length;
    classification.exons = ExonCount(isoform);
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
    SetGeneDistances(isoform, classification);
    return classification;
}

void IsoformClassifier::ClassifyMonoExon(Classification& c, const Isoform& isoform) const
{
    std::vector<int32_t> groups;
    ForEachOverlapping(*monoExonTranscripts_, isoform, groups, [&](const Isoform& r) {
        const std::string& gene = GeneKey(r);
        if (r.minus != isoform.minus) {
            c.antisense_genes.insert(gene);
            return;
        }
        const auto [dTSS, dTTS] = EndDifferences(isoform, r);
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
    if (c.structural_category != StructuralCategory::None) return;

    bool contained = false;
    ForEachOverlapping(*multiExonTranscripts_, isoform, groups, [&](const Isoform& r) {
        if (contained) return;
        if (SharedExonBases(isoform.exons, r.exons) == 0) return;
        const std::string& gene = GeneKey(r);
        if (r.minus != isoform.minus) {
            c.antisense_genes.insert(gene);
            return;
        }
        const auto [dTSS, dTTS] = EndDifferences(isoform, r);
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
        if (startsAtAcceptor && endsAtDonor) {
            c.subcategory = Subcategory::MonoExonByIntronRetention;
            c.structural_category = StructuralCategory::NovelInCatalog;
            c.AddMatch("novel", std::string{gene}, std::nullopt, std::nullopt, r.length,
                       ExonCount(r));
        }
        c.associated_genes.insert(gene);
    });
}

void IsoformClassifier::ClassifyMultiExon(Classification& c, const Isoform& isoform) const
{
    // Gather: the overlapping transcripts by gene key, each gene's list in
    // the order the walks meet them (multi-exon references first).
    struct Entry
    {
        std::string_view gene;
        const Isoform* transcript;
    };
    std::vector<Entry> entries;
    std::vector<int32_t> groups;
    const auto gather = [&](const Isoform& r) { entries.push_back({GeneKey(r), &r}); };
    ForEachOverlapping(*multiExonTranscripts_, isoform, groups, gather);
    ForEachOverlapping(*monoExonTranscripts_, isoform, groups, gather);
    if (entries.empty()) return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& x, const Entry& y) { return x.gene < y.gene; });

    const int32_t isoformExons = ExonCount(isoform);
    std::vector<GeneMatch> matches;
    std::vector<std::string_view> matchGenes;
    // Transcript ids recorded per gene; an empty view stands for "novel".
    std::vector<const std::string*> recorded;
    std::vector<std::string_view> antisense;

    for (size_t first = 0; first < entries.size();) {
        const std::string_view gene = entries[first].gene;
        size_t last = first;
        while (last < entries.size() && entries[last].gene == gene)
            ++last;

        GeneMatch w;
        w.transcriptsBegin = w.transcriptsEnd = recorded.size();
        bool hasAntisense = false;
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

        for (size_t k = first; k < last; ++k) {
            const Isoform& r = *entries[k].transcript;
            if (r.minus != isoform.minus) {
                hasAntisense = true;
                continue;
            }
            const int32_t bases = SharedExonBases(isoform.exons, r.exons);
            if (r.exons.size() <= 1) {
                if (bases >= 1 && CategoryPriority(w.category) <
                                      CategoryPriority(StructuralCategory::SharesExonicBases)) {
                    w.subcategory = Subcategory::MonoExon;
                    w.category = StructuralCategory::SharesExonicBases;
                    record(r, &r.id, 0, bases);
                }
                continue;
            }
            const JunctionMatchType m = MatchExonChains(isoform, r, 0, 999999, 999999);
            const auto [dTSS, dTTS] = EndDifferences(isoform, r);
            const int32_t bnd = SharedBoundaries(isoform.exons, r.exons);
            switch (m) {
                case JunctionMatchType::exact:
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
                    bool replace = CategoryPriority(w.category) <
                                   CategoryPriority(StructuralCategory::AnyKnownJunction);
                    if (!replace && w.category == StructuralCategory::AnyKnownJunction) {
                        const int64_t exonDifference = std::llabs(isoformExons - ExonCount(r));
                        const int64_t currentDifference =
                            std::llabs(int64_t{isoformExons} - w.refExons.value());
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
                    if (w.category == StructuralCategory::None && bases >= 1) {
                        w.category = StructuralCategory::SharesExonicBases;
                        w.subcategory = Subcategory::NoSubcategory;
                        record(r, nullptr, bnd, bases);
                    }
                    break;
            }
        }
        // Every gene's opposite-strand transcripts count, whichever gene
        // wins or whether any does.
        if (hasAntisense) antisense.push_back(gene);
        matches.push_back(w);
        matchGenes.push_back(gene);
        first = last;
    }

    for (const std::string_view gene : antisense) {
        c.antisense_genes.emplace(gene);
    }

    std::vector<GeneCandidate> candidates;
    for (size_t k = 0; k < matches.size(); ++k) {
        const int32_t priority = CategoryPriority(matches[k].category);
        if (priority > 0) {
            candidates.push_back(
                {priority, matches[k].refStart, matches[k].refEnd, matchGenes[k], &matches[k]});
        }
    }
    if (candidates.empty()) return;

    double exonicBases = 0;
    for (const auto& [start, end] : isoform.exons) {
        exonicBases += static_cast<double>(end - start);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](const GeneCandidate& a, const GeneCandidate& b) {
                  if (a.priority != b.priority) return a.priority > b.priority;
                  return Score(isoform, a, exonicBases) > Score(isoform, b, exonicBases);
              });

    const GeneCandidate& best = candidates.front();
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
    for (size_t k = match.transcriptsBegin; k < match.transcriptsEnd; ++k) {
        c.associated_transcripts.insert(recorded[k] ? *recorded[k] : std::string{"novel"});
    }

    // Extension: the transient categories also name the genes of further
    // matches that lie beside, not on, what is already named.
    if (c.structural_category == StructuralCategory::FullSpliceMatch ||
        c.structural_category == StructuralCategory::IncompleteSpliceMatch) {
        return;
    }
    int32_t spanStart = best.refStart;
    int32_t spanEnd = best.refEnd;
    for (size_t k = 1; k < candidates.size(); ++k) {
        const GeneCandidate& other = candidates[k];
        if (OverlapLength(spanStart, spanEnd, other.refStart, other.refEnd) > 0) continue;
        c.associated_genes.emplace(other.geneKey);
        spanStart = std::min(spanStart, other.refStart);
        spanEnd = std::max(spanEnd, other.refEnd);
    }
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
            if (!toStart || std::llabs(*toStart) > std::llabs(d)) toStart = d;
        }
        for (const int32_t e : ends.ends) {
            const int64_t d = int64_t{isoform.end} - e;
            if (!toEnd || std::llabs(*toEnd) > std::llabs(d)) toEnd = d;
        }
    }
    const auto narrow = [](std::optional<int64_t> v, int64_t sign) -> std::optional<int32_t> {
        if (!v) return std::nullopt;
        return static_cast<int32_t>(sign * *v);
    };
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
