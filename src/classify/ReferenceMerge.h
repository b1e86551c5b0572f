#pragma once

// The second stage of a reference's classification: what only the whole
// reference tells, once every chunk is classified. The gene-key counts and
// the novel genes in input order, and, where two rows share an isoform id,
// the template switching and junction flags of their rows taken together
// (the whole reference merges them as one). Completion then reads the
// results.
//
// Template switching and junction flags are kept per isoform id, so a large
// reference splits them into shards by the id's hash, each built by a task
// of its own; every row of an id lands in one shard. The structures are
// lent by the run and given back when the merge goes.
//
// Start runs once; the readers are for completion, after `done` ran, and
// may run on several threads at once.

#include "classify/ReferenceChunk.h"
#include "classify/engine/RtSwitchDetector.h"
#include "io/tables/ClassificationDraft.h"

#include <hxcopper/parallel/Countdown.h>
#include <hxcopper/parallel/ThreadPool.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

class ReferenceMerge
{
public:
    // The pool and the run's scratch outlive the merge; a large reference
    // merges in at most `maxShards` tasks.
    ReferenceMerge(const RtSwitchParameters& parameters, ClassifyRunScratch& reuse,
                   Parallel::ThreadPool& pool, std::size_t maxShards);
    ~ReferenceMerge();

    ReferenceMerge(const ReferenceMerge&) = delete;
    ReferenceMerge& operator=(const ReferenceMerge&) = delete;

    // A reference whose rows share ids merges them in a task per this many
    // isoforms, up to the most it was given: a shard's task reads past every
    // other shard's rows, and a reference of fewer rows merges faster in
    // one task (while other references keep the threads busy).
    static constexpr std::size_t kRowsPerMergeShard = 16384;

    // Merges the classified `chunks` of a reference of `sequence`; runs
    // `done` once, on the thread that ends the last part. The chunks and
    // the sequence stay until then; the chunks are read by completion after.
    void Start(std::vector<std::unique_ptr<ReferenceChunk>>& chunks, std::string_view sequence,
               std::function<void()> done);

    // Novel genes of the reference.
    int32_t NovelGenes() const { return novelGenes_; }
    // Whether the rows' flags were merged by id: else each row's own flags
    // are its answer.
    bool MergedById() const { return !ownFlagsHold_; }
    // The FSM_class of a gene key; every row's key was counted.
    FsmClass FsmClassOf(std::string_view key) const;
    // The template switching of the rows of a row's id; when merged by id.
    RtSwitchDetector::Entry RepeatsOf(const ReferenceChunk& chunk, std::size_t row) const;
    // RTS_stage, all_canonical and bite of the rows of a row's id taken
    // together; when merged by id. `flags` is scratch.
    LateCells::Flags MergedFlags(const ReferenceChunk& chunk, std::size_t row,
                                 const RtSwitchDetector::Entry& repeats,
                                 Classification& flags) const;

    // Gives the structures back to the run: nothing is read any more.
    void Release();

private:
    bool IdsDistinct() const;
    // Template switching and junction flags of rows taken together by id,
    // in shards of the pool for a large reference.
    void MergeByIds(std::size_t rows);
    void MergeShard(std::size_t shard);
    void MergeGenes();
    void PartDone();

    const RtSwitchParameters parameters_;
    ClassifyRunScratch& reuse_;
    Parallel::ThreadPool& pool_;
    const std::size_t maxShards_;
    std::vector<std::unique_ptr<ReferenceChunk>>* chunks_ = nullptr;
    std::string_view sequence_;
    std::function<void()> done_;

    std::vector<std::unique_ptr<RtSwitchDetector>> rtSwitchDetectors_;
    std::vector<std::unique_ptr<IsoformJunctionFlags>> junctionFlags_;
    std::unique_ptr<GeneKeyCounts> geneKeyCounts_;
    // Every isoform id is the row's alone (no shared ids, no junction rows
    // naming another id): each row's own flags are its answer, and the
    // merge builds no template-switching or flag maps.
    bool ownFlagsHold_ = false;
    int32_t novelGenes_ = 0;
    // Parts not yet done: the one that ends the last runs `done_`.
    Parallel::Countdown parts_;
};

}  // namespace Transcript
}  // namespace Helvix
