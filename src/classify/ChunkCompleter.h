#pragma once

// The third stage of a reference's classification: once the merge is done
// and the run-wide numbers of its novel genes are known, each chunk's text
// gets the cells the whole reference decides (the novel genes' names,
// FSM_class, and for ids shared by several rows RTS_stage, all_canonical,
// bite and the junction rows' RTS_junction), each draft filling its own
// cells from values, and its rows are counted for the run's summary. A
// chunk's facts are freed once it is complete.
//
// Complete is const and may run for several chunks at once, each with
// scratch of its own.

#include "classify/ClassifyReport.h"
#include "classify/ReferenceChunk.h"
#include "classify/ReferenceMerge.h"
#include "io/report/RunSummary.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Helvix {
namespace Transcript {

class ChunkCompleter
{
public:
    // `firstNovelGene`: the run-wide number of the reference's first novel
    // gene. Rows of a several-samples table are counted only once the run
    // has every sample's total (by the final merge); their facts are kept
    // instead.
    ChunkCompleter(const ReferenceMerge& merge, int32_t firstNovelGene, ClassifyReport& report,
                   bool severalSamples)
        : merge_{merge}
        , firstNovelGene_{firstNovelGene}
        , report_{report}
        , severalSamples_{severalSamples}
    {}

    void Complete(ReferenceChunk& chunk, ChunkScratch& scratch) const;

private:
    // The cells of each row of the chunk that wait for the whole reference;
    // with rows merged by id, also each row's template switching entry.
    void FillLateCells(const ReferenceChunk& chunk, std::vector<LateCells>& late,
                       std::vector<RtSwitchDetector::Entry>& repeats) const;
    void TallyRows(const ReferenceChunk& chunk, std::span<const LateCells> late,
                   RunSummary& summary) const;
    // Fills the junction rows' template switching as merged by id (when
    // `repeats` has an entry per row) and counts them for the summary.
    void CompleteJunctions(ReferenceChunk& chunk, std::span<const RtSwitchDetector::Entry> repeats,
                           ChunkScratch& scratch, RunSummary& summary) const;
    // `merged`: the chunk's junction rows' template switching as merged by
    // id, when it is, as far as this row.
    void TallyJunctions(const ReferenceChunk& chunk, std::size_t row, std::size_t firstFact,
                        const std::vector<std::optional<bool>>* merged, Junction& tally,
                        RunSummary& summary) const;

    const ReferenceMerge& merge_;
    const int32_t firstNovelGene_;
    ClassifyReport& report_;
    const bool severalSamples_;
};

}  // namespace Transcript
}  // namespace Helvix
