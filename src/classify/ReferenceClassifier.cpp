/*
 * Turns a chunk's isoforms into classification and junction table text, and keeps beside it the
 * few facts that later stages need. Classify loops over the isoforms; ClassifyRow takes each one
 * through classification, junction rows, weakest junction, flags and read counts before
 * formatting, because the text must see the finished values. The methods are const and write to
 * the chunk and scratch they are given and to the run's report, so tasks running at once each need
 * a chunk and a scratch of their own.
 */
#include "classify/ReferenceClassifier.h"

#include "classify/engine/ClassifyIsoform.h"
#include "io/report/SummaryCounts.h"
#include "io/tables/CategoryNames.h"
#include "io/tables/ClassificationWriter.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

// The classifier and both assigners are built from *annotations_, so that member must be declared
// before them: members are initialized in declaration order, not in the order listed here. The
// parameter has been moved from by then, so the later initializers read the member.
ReferenceClassifier::ReferenceClassifier(const ClassifySettings& settings, const FlncCounts* counts,
                                         ClassifyReport& report,
                                         const std::vector<std::string>& sampleNames,
                                         ReferenceEvidence evidence,
                                         ReferenceAnnotations annotations)
    : settings_{settings}
    , counts_{counts}
    , report_{report}
    , sampleNames_{sampleNames}
    , evidence_{std::move(evidence)}
    , annotations_{std::make_unique<const ReferenceAnnotations>(std::move(annotations))}
    , classifier_{*annotations_, ClassifierSettings{settings.Window, settings.UseGeneId}}
    , novelGeneAssigner_{*annotations_}
    , geneAssigner_{*annotations_}
    , rowMaker_{annotations_->spliceSites, settings.CanonicalSites}
    , repeatTest_{RtSwitchParameters{settings.RtsMinRepeatLength, settings.RtsAllowMismatch,
                                     settings.RtsWiggle}}
{}

// Consumes chunk.isoforms and appends one row per isoform in the same order. Text space is
// reserved from the averages left in scratch by the previous chunk, which are then replaced by
// this chunk's own.
void ReferenceClassifier::Classify(ReferenceChunk& chunk, ChunkScratch& scratch) const
{
    chunk.rows.reserve(chunk.isoforms.size());
    chunk.sampleCounts.assign(sampleNames_.size(), 0);
    chunk.rowCounts.reserve(chunk.isoforms.size() * sampleNames_.size());
    std::size_t junctionCount = 0;
    for (const Isoform& isoform : chunk.isoforms)
        junctionCount += isoform.junctions.size();
    // An eighth is added to the expected size: 1000 isoforms at the initial 256 bytes reserve
    // 288000.
    chunk.classifications.Reserve(chunk.isoforms.size(),
                                  chunk.isoforms.size() * scratch.bytesPerRow * 9 / 8);
    chunk.junctionRows.Reserve(junctionCount, junctionCount * scratch.bytesPerJunction * 9 / 8);
    chunk.junctions.reserve(junctionCount);
    // The keys hold only strand and coordinates, so answers from a chunk of another reference
    // would be taken for this one's.
    scratch.tested.clear();
    for (Isoform& isoform : chunk.isoforms)
        ClassifyRow(std::move(isoform), chunk, scratch);
    // An empty chunk keeps the old estimate and avoids dividing by zero. Adding 1 keeps the
    // estimate above the mean: 1000 bytes in 3 rows give 334.
    if (!chunk.rows.empty())
        scratch.bytesPerRow = chunk.classifications.Bytes() / chunk.rows.size() + 1;
    if (junctionCount > 0)
        scratch.bytesPerJunction = chunk.junctionRows.Bytes() / junctionCount + 1;
    // Swapping with an empty vector releases the capacity too, which clear() would keep.
    std::vector<Isoform>{}.swap(chunk.isoforms);
}

void ReferenceClassifier::ClassifyRow(Isoform&& isoform, ReferenceChunk& chunk,
                                      ChunkScratch& scratch) const
{
    ClassifyResult result =
        ClassifyIsoform(std::move(isoform), Sequence(), classifier_, novelGeneAssigner_,
                        geneAssigner_, evidence_.peakSites.get(), evidence_.motifs.get());
    std::vector<Junction> junctions = rowMaker_.MakeJunctionRows(result.isoform, Sequence());
    Classification& classification = result.classification;
    // The reference stays valid to the end of the call because nothing else is added to chunk.rows
    // meanwhile.
    ChunkRow& row = chunk.rows.emplace_back();
    row.idHash = static_cast<uint32_t>(std::hash<std::string>{}(classification.isoform));
    // Both values are saved before SetOwnFlags overwrites them from the junction rows.
    row.classifiedAllCanonical = classification.all_canonical;
    row.classifiedBite = classification.bite;
    SetWeakestJunction(junctions, classification);
    // Has to precede AddJunctionRows, which copies each junction's RTS_junction into the facts and
    // the text.
    SetOwnFlags(junctions, classification, row, scratch.tested);
    if (!junctions.empty() && junctions.front().isoform != classification.isoform)
        chunk.ownRowsOnly = false;
    row.category = classification.structural_category;
    // A novel gene is named once the reference is complete.
    row.novelGene = TakesNovelGeneNumber(classification);
    ApplyFlncCounts(classification, chunk);
    if (!counts_ || counts_->IsSingleSample()) row.reads = SingleSampleReads(classification);
    // Formats the row, so every change to the classification has to come before this.
    chunk.classifications.Add(scratch.FormatterFor(sampleNames_), classification);
    AddJunctionRows(junctions, chunk, row);
}

// Appends the row's junctions to the facts and the draft in step, so both share one index. Rows
// are added in order, so a row's first fact lies at the sum of the junction counts of the rows
// before it.
void ReferenceClassifier::AddJunctionRows(std::vector<Junction>& junctions, ReferenceChunk& chunk,
                                          ChunkRow& row) const
{
    row.junctions = static_cast<uint32_t>(junctions.size());
    for (std::size_t n = 0; n < junctions.size(); ++n) {
        Junction& junction = junctions[n];
        // Coverage goes in before the junction is formatted below, or its text would lack the
        // counts.
        if (evidence_.coverage) evidence_.coverage->AddTo(junction);
        chunk.junctions.push_back(JunctionFacts{
            .start = junction.genomic_start_coord,
            .end = junction.genomic_end_coord,
            .number = static_cast<uint32_t>(n + 1),
            .minus = junction.strand,
            .known = junction.junction_category == JunctionCategory::known,
            .canonical = junction.canonical,
            .bite = junction.bite_junction,
            .repeat = junction.RTS_junction.value_or(false),
        });
        chunk.junctionRows.Add(junction);
    }
}

// Runs the repeat test once per distinct junction of the chunk and combines the answers: one
// repeat or one bite sets the isoform's flag, while a single non-canonical junction clears
// all_canonical. The loop doesn't stop early, since each junction needs its own RTS_junction.
void ReferenceClassifier::SetOwnFlags(std::vector<Junction>& junctions,
                                      Classification& classification, ChunkRow& row,
                                      tsl::robin_map<uint64_t, bool>& tested) const
{
    // Without junction rows the columns stay as they are.
    if (junctions.empty()) {
        classification.RTS_stage = std::nullopt;
        return;
    }
    bool allCanonical = true;
    bool anyBite = false;
    for (Junction& junction : junctions) {
        // Strand and both intron ends (1-based, so below 2^31) in one key.
        const uint64_t key = (uint64_t{static_cast<uint32_t>(junction.genomic_start_coord)} << 32 |
                              static_cast<uint32_t>(junction.genomic_end_coord)) ^
                             (junction.strand ? uint64_t{1} << 63 : 0);
        // A junction seen before in this chunk reuses its answer. The strand is part of the key,
        // so the same intron on the other strand is tested separately.
        auto [found, isNew] = tested.try_emplace(key, false);
        if (isNew) {
            found.value() =
                repeatTest_.HasRepeat(Sequence(), junction.strand, junction.genomic_start_coord,
                                      junction.genomic_end_coord);
        }
        const bool repeat = found->second;
        junction.RTS_junction = repeat;
        row.repeat = row.repeat || repeat;
        allCanonical = allCanonical && junction.canonical;
        anyBite = anyBite || junction.bite_junction;
    }
    classification.RTS_stage = row.repeat;
    classification.all_canonical = allCanonical;
    classification.bite = anyBite;
}

void ReferenceClassifier::SetWeakestJunction(const std::vector<Junction>& junctions,
                                             Classification& classification) const
{
    // With short-read coverage, the isoform's weakest junction: the
    // smallest unique-read count (0 for a junction the file lacks) and the
    // first junction that has it.
    if (!evidence_.coverage || junctions.empty()) return;
    const Junction* weakest = nullptr;
    int32_t smallest = 0;
    for (const Junction& row : junctions) {
        const int32_t unique = evidence_.coverage->CoverageOf(row).unique;
        // The first row is taken whatever its count, so the initial 0 is never mistaken for a
        // minimum. The strict comparison keeps the earliest of equals: counts 5, 2, 2 select the
        // second junction.
        if (!weakest || unique < smallest) {
            weakest = &row;
            smallest = unique;
        }
    }
    classification.min_cov = smallest;
    classification.min_cov_pos = weakest->junction_number;
}

// Without a count table the row is left untouched. A single-sample table fills the row's cells
// directly; with several samples only the sum goes into the row, and the separate counts go to
// chunk.rowCounts and the chunk's per-sample totals.
void ReferenceClassifier::ApplyFlncCounts(Classification& row, ReferenceChunk& chunk) const
{
    if (!counts_) return;
    // Said once for the run, with the first few ids, in either layout: a
    // table of another sample set can miss thousands.
    const auto noteUncounted = [&] {
        if (chunk.firstUncounted.size() < ClassifyReport::kUncountedShown)
            chunk.firstUncounted.push_back(row.isoform);
        ++chunk.uncounted;
    };
    const bool listed = counts_->Contains(row.isoform);
    if (listed) report_.NoteCountedIsoform();
    if (counts_->IsSingleSample()) {
        // An isoform the table does not list has no reads.
        if (!listed) noteUncounted();
        const FlncCount count = counts_->Count(row.isoform, {});
        row.FL = count.count;
        row.fl_assoc = count.flAssoc;
        row.cell_barcodes = count.cellBarcodes;
        return;
    }
    // The per-sample cells wait for the run's totals: the counts are kept
    // beside the row's text.
    bool missing = false;
    // Summed in 64 bits so that the range check below sees the true total: two counts of
    // 1500000000 make 3000000000, past the 32-bit limit of 2147483647.
    int64_t sum = 0;
    for (std::size_t i = 0; i < sampleNames_.size(); ++i) {
        // An isoform the count table does not list has no reads, as in a
        // single-sample table; the run goes on.
        int32_t count = 0;
        // The exception is caught per sample, so the loop still pushes a 0 and each row takes
        // exactly one slot per sample. With 3 samples, the third row's counts lie at 6 to 8.
        try {
            count = counts_->Count(row.isoform, sampleNames_[i]).count;
        } catch (const std::out_of_range&) {
            missing = true;
        }
        chunk.rowCounts.push_back(count);
        chunk.sampleCounts[i] += count;
        sum += count;
    }
    // Noted after the loop, so an isoform missing from several samples is counted once.
    if (missing) noteUncounted();
    // The column holds 32 bits; a sum beyond them is refused rather than
    // written wrapped.
    if (sum > std::numeric_limits<int32_t>::max()) {
        throw std::runtime_error{"the full-length reads of isoform " + row.isoform +
                                 " over all samples (" + std::to_string(sum) +
                                 ") exceed the 32-bit fl_assoc column of " +
                                 settings_.ClassificationFile};
    }
    row.fl_assoc = static_cast<int32_t>(sum);
}

}  // namespace Transcript
}  // namespace Helvix
