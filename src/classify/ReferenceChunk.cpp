/*
 * Rebuilds a row's junction records from the facts and draft text a chunk keeps, caches a
 * formatter between chunks, and frees a run's pooled objects through thread-pool tasks.
 */
#include "classify/ReferenceChunk.h"

#include <memory>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// Hands every object of `objects` to a task of `pool` that frees it.
template <typename T>
void FreeOn(Parallel::ThreadPool& pool, std::vector<std::unique_ptr<T>> objects)
{
    // The shared_ptr makes the closure copyable, which a captured unique_ptr would not.
    for (std::unique_ptr<T>& object : objects)
        pool.Submit([object = std::shared_ptr<T>{std::move(object)}]() mutable { object.reset(); });
}

}  // namespace

void RowJunctions(const ReferenceChunk& chunk, const ChunkRow& row, std::size_t firstFact,
                  std::vector<Junction>& junctions)
{
    // Reused elements keep their earlier values in the fields not assigned below, so callers may
    // read only the assigned ones.
    junctions.resize(row.junctions);
    for (std::size_t n = 0; n < row.junctions; ++n) {
        // One index serves facts and draft alike: with firstFact 5, a row of 3 junctions reads 5
        // to 7.
        const std::size_t at = firstFact + n;
        const JunctionFacts& facts = chunk.junctions[at];
        Junction& junction = junctions[n];
        junction.isoform.assign(chunk.junctionRows.Isoform(at));
        junction.chrom.assign(chunk.junctionRows.Chrom(at));
        junction.strand = facts.minus;
        junction.junction_number = JunctionNumberName(facts.number);
        junction.genomic_start_coord = facts.start;
        junction.genomic_end_coord = facts.end;
        junction.canonical = facts.canonical;
        junction.bite_junction = facts.bite;
    }
}

ClassificationDraftFormatter& ChunkScratch::FormatterFor(
    const std::vector<std::string>& sampleNames)
{
    // Replacing the formatter invalidates a reference returned earlier for other names.
    if (!formatter || formatter->SampleNames() != sampleNames)
        formatter = std::make_unique<ClassificationDraftFormatter>(sampleNames);
    return *formatter;
}

void ClassifyRunScratch::DropOn(Parallel::ThreadPool& pool)
{
    FreeOn(pool, rtSwitchDetectors.TakeAll());
    FreeOn(pool, junctionFlags.TakeAll());
    FreeOn(pool, geneKeyCounts.TakeAll());
    FreeOn(pool, chunks.TakeAll());
}

}  // namespace Transcript
}  // namespace Helvix
