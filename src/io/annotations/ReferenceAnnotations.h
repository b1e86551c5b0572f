#pragma once

#include "io/gff/Isoform.h"
#include "io/index/TviIndex.h"
#include "io/intervals/IntervalTree.h"

#include <hxcopper/utility/HashMaps.h>

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {
class LineReader;
}
namespace Transcript {

using JunctionPair = std::pair<int32_t, int32_t>;

// Reference transcripts of one chromosome, filed by span: one tree node per
// distinct (start, end), whose payload numbers the group of transcripts
// sharing that span.
struct TranscriptIndex
{
    IntervalTree<int32_t> tree;
    std::vector<std::vector<Isoform>> groups;
    // Only needed while loading; emptied when loading ends.
    std::map<JunctionPair, int32_t> spanIndex;

    void Add(int32_t start, int32_t end, Isoform transcript);
};

// Sorted, distinct splice coordinates of one chromosome, for bisection.
struct SpliceSites
{
    std::vector<int32_t> intronStarts;
    std::vector<int32_t> intronEnds;
    std::vector<JunctionPair> junctionPairs;
};

struct GeneEnds
{
    Utility::unordered_flat_set<int32_t> starts;
    Utility::unordered_flat_set<int32_t> ends;
};

// The annotation of one reference sequence, built once and then only read
// (by all classification threads of the reference, without locks).
struct ReferenceAnnotations
{
    Utility::unordered_flat_map<std::string, TranscriptIndex> monoExonTranscripts;
    Utility::unordered_flat_map<std::string, TranscriptIndex> multiExonTranscripts;
    Utility::unordered_flat_map<std::string, SpliceSites> spliceSites;
    // Keyed by gene name, or by gene id when genes are keyed by id.
    Utility::unordered_flat_map<std::string, std::set<JunctionPair>> geneJunctions;
    Utility::unordered_flat_map<std::string, GeneEnds> geneEnds;
};

// Checked lookup in one of the hash maps above; a missing key throws
// std::out_of_range("key not found").
template <typename Map, typename Key>
const typename Map::mapped_type& HashMapAt(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("key not found");
    return it->second;
}

// Whether a run has given the warning below. The warning is about the whole
// annotation, so a run gives it once, whichever of the references it loads
// (side by side, on tasks of the pool) meets the first such id; a second run
// in the same process gives it again. One per run, shared by its loads.
class EnsemblWarningOnce
{
public:
    bool Issued() const { return issued_.load(); }
    // True for the first call alone.
    bool Issue() { return !issued_.exchange(true); }

private:
    std::atomic<bool> issued_{false};
};

// Loads the transcripts of one reference from an annotation GTF, starting at
// the entry's byte offset and stopping at the first long enough transcript of
// another reference. Transcripts whose exons total fewer than minRefLength
// bases are left out unless isFusion is set. Any failure is rethrown as a
// runtime error naming the reference. The warning about foreign Ensembl
// ids is logged unless `ensemblWarning` says the run gave it already. A
// caller loading many references passes its own `reader` (closed again on
// return), so that the buffer it grew serves the next load; without one the
// load reads through its own.
ReferenceAnnotations LoadReferenceAnnotations(const std::string& fileName,
                                              const std::string& referenceName,
                                              const TviIndexEntry& entry, int32_t minRefLength,
                                              bool isFusion, bool geneIdKeys,
                                              EnsemblWarningOnce& ensemblWarning,
                                              BAM::LineReader* reader = nullptr);
// `fileName` names the file `in` reads, for errors only.
ReferenceAnnotations LoadReferenceAnnotations(std::istream& in, const std::string& referenceName,
                                              const TviIndexEntry& entry, int32_t minRefLength,
                                              bool isFusion, bool geneIdKeys,
                                              EnsemblWarningOnce& ensemblWarning,
                                              const std::string& fileName = {});

// Raised (once per run) by CheckEnsemblGeneId for a gene id that looks
// like an Ensembl id of neither human nor mouse.
class CheckEnsemblGeneIdWarning : public std::runtime_error
{
public:
    CheckEnsemblGeneIdWarning();
};

// Raises the warning for such an id unless `once` says the run gave it.
void CheckEnsemblGeneId(const std::string& geneId, EnsemblWarningOnce& once);

}  // namespace Transcript
}  // namespace Helvix
