#include "classify/ReferenceMerge.h"

#include "io/tables/CategoryNames.h"

#include <tsl/robin_set.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

ReferenceMerge::ReferenceMerge(const RtSwitchParameters& parameters, ClassifyRunScratch& reuse,
                               Parallel::ThreadPool& pool, std::size_t maxShards)
    : parameters_{parameters}, reuse_{reuse}, pool_{pool}, maxShards_{maxShards}
{}

ReferenceMerge::~ReferenceMerge() { Release(); }

void ReferenceMerge::Start(std::vector<std::unique_ptr<ReferenceChunk>>& chunks,
                           std::string_view sequence, std::function<void()> done)
{
    chunks_ = &chunks;
    sequence_ = sequence;
    done_ = std::move(done);
    geneKeyCounts_ = reuse_.geneKeyCounts.TakeOrMake();
    geneKeyCounts_->Clear();
    std::size_t rows = 0;
    for (const auto& chunk : chunks)
        rows += chunk->rows.size();
    // Each row's own flags are the answer when no other row shares its id:
    // only gene keys and novel genes need the whole reference. A large
    // reference checks its ids (and merges shared ones) on another thread
    // while its genes are merged here.
    if (rows < kRowsPerMergeShard) {
        parts_.Reset(1);
        ownFlagsHold_ = IdsDistinct();
        if (!ownFlagsHold_) MergeByIds(rows);
    } else {
        parts_.Reset(2);
        pool_.SubmitFirst([this, rows] {
            ownFlagsHold_ = IdsDistinct();
            if (!ownFlagsHold_) MergeByIds(rows);
            PartDone();
        });
    }
    MergeGenes();
    PartDone();
}

void ReferenceMerge::PartDone()
{
    if (parts_.PartDone()) done_();
}

bool ReferenceMerge::IdsDistinct() const
{
    std::size_t rows = 0;
    for (const auto& chunk : *chunks_) {
        if (!chunk->ownRowsOnly) return false;
        rows += chunk->rows.size();
    }
    // Distinct hashes are distinct ids: only ids whose hash comes again
    // are compared.
    tsl::robin_set<uint32_t> seen;
    tsl::robin_set<uint32_t> again;
    seen.reserve(rows);
    for (const auto& chunk : *chunks_) {
        for (const ChunkRow& row : chunk->rows)
            if (!seen.insert(row.idHash).second) again.insert(row.idHash);
    }
    if (again.empty()) return true;
    tsl::robin_set<std::string_view> ids;
    for (const auto& chunk : *chunks_) {
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            if (again.contains(chunk->rows[i].idHash) &&
                !ids.insert(chunk->classifications.Id(i)).second) {
                return false;
            }
        }
    }
    return true;
}

void ReferenceMerge::MergeByIds(std::size_t rows)
{
    std::size_t junctionRows = 0;
    for (const auto& chunk : *chunks_) {
        chunk->places.resize(chunk->rows.size());
        junctionRows += chunk->junctions.size();
    }
    // One dominant reference spent most of its run in this merge on one
    // thread; small references merge here, without the hand-overs.
    const std::size_t shards =
        std::clamp<std::size_t>(rows / kRowsPerMergeShard, 1, std::max<std::size_t>(maxShards_, 1));
    for (std::size_t i = 0; i < shards; ++i) {
        auto detector = reuse_.rtSwitchDetectors.Take();
        if (detector) {
            detector->Reset(parameters_);
        } else {
            detector = std::make_unique<RtSwitchDetector>(parameters_);
        }
        auto flags = reuse_.junctionFlags.TakeOrMake();
        flags->Clear();
        rtSwitchDetectors_.push_back(std::move(detector));
        junctionFlags_.push_back(std::move(flags));
    }
    if (shards == 1) {
        rtSwitchDetectors_[0]->Reserve(rows, junctionRows);
        junctionFlags_[0]->Reserve(rows);
        MergeShard(0);
        return;
    }
    // The caller's part is still open, so the count cannot reach 0 here.
    parts_.Add(shards);
    for (std::size_t i = 0; i < shards; ++i) {
        pool_.SubmitFirst([this, i, rows, junctionRows, shards] {
            // A shard's share, with room for the ids that do not spread
            // evenly; sized by the shard's task, as its maps are large.
            rtSwitchDetectors_[i]->Reserve(rows / shards * 9 / 8, junctionRows / shards * 9 / 8);
            junctionFlags_[i]->Reserve(rows / shards * 9 / 8);
            MergeShard(i);
            PartDone();
        });
    }
}

void ReferenceMerge::MergeShard(std::size_t shard)
{
    const std::size_t shards = rtSwitchDetectors_.size();
    RtSwitchDetector& repeats = *rtSwitchDetectors_[shard];
    IsoformJunctionFlags& flags = *junctionFlags_[shard];
    std::vector<Junction> junctions;
    for (const auto& chunk : *chunks_) {
        std::size_t firstFact = 0;
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            const ChunkRow& row = chunk->rows[i];
            const std::size_t facts = std::exchange(firstFact, firstFact + row.junctions);
            if (row.idHash % shards != shard) continue;
            RowJunctions(*chunk, row, facts, junctions);
            const std::size_t repeatsPlace = repeats.AddJunctions(junctions);
            const std::size_t flagsPlace = flags.Add(junctions);
            // Completion looks the entries up by the row's own id.
            if (!junctions.empty() && junctions.front().isoform == chunk->classifications.Id(i))
                chunk->places[i] = {repeatsPlace, flagsPlace};
        }
    }
    repeats.Analyze(sequence_);
}

void ReferenceMerge::MergeGenes()
{
    // The whole reference in input order, once: novel genes get their
    // numbers within the reference, under which their gene keys count.
    int32_t novelGenes = 0;
    std::string name;
    for (const auto& chunk : *chunks_) {
        chunk->firstNovelGene = novelGenes + 1;
        for (std::size_t i = 0; i < chunk->rows.size(); ++i) {
            const ChunkRow& row = chunk->rows[i];
            const bool fullSpliceMatch = row.category == StructuralCategory::FullSpliceMatch;
            if (row.novelGene) {
                name = NovelGeneName(++novelGenes);
                geneKeyCounts_->Add(name, fullSpliceMatch);
            } else {
                geneKeyCounts_->Add(chunk->classifications.GeneCell(i), fullSpliceMatch);
            }
        }
    }
    novelGenes_ = novelGenes;
}

FsmClass ReferenceMerge::FsmClassOf(std::string_view key) const
{
    const std::optional<FsmClass> fsmClass = geneKeyCounts_->Find(key);
    // Every row's key was counted: a class is always found.
    if (!fsmClass) throw std::logic_error{"a gene key that was not counted"};
    return *fsmClass;
}

RtSwitchDetector::Entry ReferenceMerge::RepeatsOf(const ReferenceChunk& chunk,
                                                  std::size_t row) const
{
    const ReferenceChunk::Places& places = chunk.places[row];
    const RtSwitchDetector& detector =
        *rtSwitchDetectors_[chunk.rows[row].idHash % rtSwitchDetectors_.size()];
    return places.repeats != RtSwitchDetector::kNoEntry
               ? detector.EntryAt(places.repeats)
               : detector.Find(std::string{chunk.classifications.Id(row)});
}

LateCells::Flags ReferenceMerge::MergedFlags(const ReferenceChunk& chunk, std::size_t row,
                                             const RtSwitchDetector::Entry& repeats,
                                             Classification& flags) const
{
    const ChunkRow& facts = chunk.rows[row];
    // all_canonical and bite of the id's junction rows taken together, or
    // as classified when the id has none.
    flags.isoform.assign(chunk.classifications.Id(row));
    flags.all_canonical = facts.classifiedAllCanonical;
    flags.bite = facts.classifiedBite;
    junctionFlags_[facts.idHash % junctionFlags_.size()]->ApplyAt(chunk.places[row].flags, flags);
    return {repeats.IsoformStatus(), flags.all_canonical, flags.bite};
}

void ReferenceMerge::Release()
{
    for (auto& detector : rtSwitchDetectors_)
        reuse_.rtSwitchDetectors.Give(std::move(detector));
    for (auto& flags : junctionFlags_)
        reuse_.junctionFlags.Give(std::move(flags));
    std::vector<std::unique_ptr<RtSwitchDetector>>{}.swap(rtSwitchDetectors_);
    std::vector<std::unique_ptr<IsoformJunctionFlags>>{}.swap(junctionFlags_);
    reuse_.geneKeyCounts.Give(std::move(geneKeyCounts_));
}

}  // namespace Transcript
}  // namespace Helvix
