#pragma once

// A chunk of one reference's isoforms as it goes through the stages of a
// ClassifyWorker: classified into table text with a few facts kept per row,
// merged with the rest of the reference, then completed. Beside it, the
// working memory of a chunk's task and what a run's references reuse from
// one another, both owned by the run.

#include "classify/GeneKeyCounts.h"
#include "classify/engine/IsoformJunctionFlags.h"
#include "classify/engine/RtSwitchDetector.h"
#include "io/gff/Isoform.h"
#include "io/tables/Classification.h"
#include "io/tables/ClassificationDraft.h"
#include "io/tables/Junction.h"
#include "io/tables/JunctionDraft.h"

#include <hxcopper/parallel/ObjectPool.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <tsl/robin_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// What completion needs of one row beyond its table text: the text is made
// as the chunk is classified (its records are then freed), and completion
// fills only the cells that wait for the whole reference (the novel genes'
// names, FSM_class, and for shared ids RTS_stage, all_canonical and bite).
struct ChunkRow
{
    // The isoform id hashed: picks its merge shard.
    uint32_t idHash = 0;
    uint32_t junctions = 0;  // how many junction rows it has
    int32_t reads = 0;       // what the run summary counts for it
    StructuralCategory category = StructuralCategory::None;
    // all_canonical and bite as classified, before its junction rows said
    // anything: what a merge by id keeps when it finds no entry.
    std::optional<bool> classifiedAllCanonical;
    std::optional<bool> classifiedBite;
    // Whether its own junction rows hold a template switch: the merge's
    // answer whenever no other row shares its id, as its text says (with
    // the all_canonical and bite its junction rows give).
    bool repeat = false;
    bool novelGene = false;  // takes a novel gene's number
};

// One junction row: what the run summary counts of it, and for a merge by
// id what the template-switching test reads. A chunk's facts and its
// junction rows' draft go row for row.
struct JunctionFacts
{
    int32_t start = 0;
    int32_t end = 0;
    uint32_t number = 0;  // junction_<number>
    bool minus = false;
    bool known = false;
    bool canonical = false;
    bool bite = false;
    bool repeat = false;  // its own test
};

// A row of a several-samples table, complete but for its per-sample cells:
// what the run's summary reads of it beside its text.
struct SampleRowFacts
{
    ClassificationDraft::SampleRow cells;
    StructuralCategory category = StructuralCategory::None;
    std::optional<bool> rtsStage;
};

struct ReferenceChunk
{
    std::vector<Isoform> isoforms;
    std::vector<ChunkRow> rows;
    std::vector<JunctionFacts> junctions;  // every row's, in order
    // Where the merge by id put each row's entries in its shard's template
    // switching and junction flags (kNoEntry: none), so that completion
    // finds them without hashing the id again; sized by that merge only.
    struct Places
    {
        std::size_t repeats = RtSwitchDetector::kNoEntry;
        std::size_t flags = IsoformJunctionFlags::kNoEntry;
    };
    std::vector<Places> places;
    // False when a row's junction rows name another isoform than the row:
    // the merge then combines rows by id as for a shared id.
    bool ownRowsOnly = true;
    int32_t firstNovelGene = 0;  // within the reference, from 1
    std::vector<int64_t> sampleCounts;
    // Several samples: each row's counts, and once complete its facts.
    std::vector<int32_t> rowCounts;
    std::vector<SampleRowFacts> sampleRows;
    // Several samples: the rows the count table does not list, and the
    // first few of their ids.
    int64_t uncounted = 0;
    std::vector<std::string> firstUncounted;
    ClassificationDraft classifications;
    JunctionDraft junctionRows;
};

// A row's junction rows again, as much of them as the merge by id reads,
// from their draft and facts (the row's from `firstFact` on).
void RowJunctions(const ReferenceChunk& chunk, const ChunkRow& row, std::size_t firstFact,
                  std::vector<Junction>& junctions);

// The working memory of a chunk's task, kept from chunk to chunk and from
// reference to reference: its buffers are then grown already, and making a
// formatter (a codec and a row of every column) costs about as much as
// formatting a chunk.
struct ChunkScratch
{
    // Classification.
    std::unique_ptr<ClassificationDraftFormatter> formatter;
    // Room for a chunk's text at once, from what the last chunk took per
    // row and junction: growing it by doubling copied every row about twice
    // into fresh memory.
    std::size_t bytesPerRow = 256;
    std::size_t bytesPerJunction = 128;
    // Neighbouring isoforms share most junctions: each is tested once per
    // chunk.
    tsl::robin_map<uint64_t, bool> tested;

    // Completion.
    std::vector<LateCells> late;
    std::vector<RtSwitchDetector::Entry> repeats;
    std::string buffer;
    std::string text;
    std::vector<std::optional<bool>> rtsJunction;

    // The formatter for `sampleNames`, made once.
    ClassificationDraftFormatter& FormatterFor(const std::vector<std::string>& sampleNames);
};

// What the references of one run reuse from one another, owned by the run
// and lent to its workers: the merge structures (fresh maps and lists for
// every reference cost a page fault per 4 KiB, a fifth of a run's faults)
// and the chunks' working memory.
struct ClassifyRunScratch
{
    // As many merge structures as references finish at once, about.
    static constexpr std::size_t kKept = 16;
    Parallel::ObjectPool<RtSwitchDetector> rtSwitchDetectors{kKept};
    Parallel::ObjectPool<IsoformJunctionFlags> junctionFlags{kKept};
    Parallel::ObjectPool<GeneKeyCounts> geneKeyCounts{kKept};
    // One per chunk task running at once.
    Parallel::ObjectPool<ChunkScratch> chunks;

    // Frees everything kept, each object by a task of `pool`, at once,
    // rather than one after another on one thread after the run.
    void DropOn(Parallel::ThreadPool& pool);
};

}  // namespace Transcript
}  // namespace Helvix
