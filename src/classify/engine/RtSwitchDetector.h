#pragma once

// Reverse-transcriptase template switching: when the enzyme jumps between
// two short direct repeats of an RNA it leaves an artificial junction whose
// two sides carry the same few bases. The detector of one reference collects
// the junction rows of all its isoforms, tests each distinct junction once
// for a direct repeat in the genome around its two ends, and then answers
// for an isoform (RTS_stage) and for one junction of an isoform
// (RTS_junction).

#include "io/tables/Junction.h"

#include <tsl/robin_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

struct RtSwitchParameters
{
    int32_t repeatLength = 8;   // length of the direct repeat sought
    bool allowMismatch = true;  // one mismatch outside the exact seed run
    int32_t wiggle = 1;         // bases of each flank across the junction boundary
};

// One junction as the detector sees it. Ordered by chromosome, strand (plus
// first), start and end: the isoform and the junction name take no part, so
// the same junction of two isoforms compares equal.
struct SpliceJunctions
{
    std::string trans;    // isoform id
    std::string sjn;      // junction name, such as junction_3
    std::string chromo;   // reference name
    bool strand = false;  // true for minus
    int32_t strpos = 0;   // first intron base, 1-based
    int32_t endpos = 0;   // last intron base, 1-based

    static SpliceJunctions FromRow(const Junction& row);

    friend bool operator<(const SpliceJunctions& lhs, const SpliceJunctions& rhs);
};

std::ostream& operator<<(std::ostream& out, const SpliceJunctions& junction);

class RtSwitchDetector
{
public:
    explicit RtSwitchDetector(const RtSwitchParameters& parameters = {});

    // As if made anew with `parameters`, keeping the memory of what it held
    // for the next reference's junctions.
    void Reset(const RtSwitchParameters& parameters);

    // Room for this many isoforms and junction rows, so that the maps do
    // not grow (and move every entry) while a large reference is added.
    void Reserve(std::size_t isoforms, std::size_t junctionRows);

    // No entry: what AddJunctions returns for rows that make none.
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

    // The rows of one isoform, in order; an empty list adds nothing. The
    // place of the isoform's entry (EntryAt), or kNoEntry when the rows
    // name no isoform or more than one.
    std::size_t AddJunctions(const std::vector<Junction>& rows);

    // Tests every distinct junction against the reference sequence (indexed
    // from 0) and flags every isoform junction that carries a repeat,
    // whichever isoform brought the junction first.
    void Analyze(std::string_view sequence);

    // The test Analyze makes of each distinct junction: whether a direct
    // repeat lies across the two ends of the intron strpos..endpos (1-based)
    // in the reference sequence (indexed from 0). False for no sequence.
    bool HasRepeat(std::string_view sequence, bool minus, int32_t strpos, int32_t endpos) const;

    // Absent for an isoform without junctions, and for every isoform before
    // Analyze; otherwise whether any of its junctions is flagged.
    std::optional<bool> IsoformStatus(const std::string& isoform) const;
    // Absent as above; otherwise whether this junction of it is flagged.
    std::optional<bool> JunctionStatus(const std::string& isoform,
                                       const std::string& junctionNumber) const;

private:
    struct IsoformJunctions;

public:
    // One isoform's entry, looked up once for the isoform's status and each
    // of its junctions' (the two calls above look it up every time).
    class Entry
    {
    public:
        std::optional<bool> IsoformStatus() const;
        std::optional<bool> JunctionStatus(const std::string& junctionNumber) const;

    private:
        friend class RtSwitchDetector;
        const IsoformJunctions* junctions_ = nullptr;  // none: absent
    };
    // Valid until the detector changes.
    Entry Find(const std::string& isoform) const;
    // The entry at a place AddJunctions returned: Find without hashing the
    // id, as completion asks for every row.
    Entry EntryAt(std::size_t place) const;

private:
    // A distinct junction: its reference (numbered in chromosomes_), strand
    // and intron.
    struct JunctionKey
    {
        int32_t chromosome = 0;
        bool strand = false;
        int32_t strpos = 0;
        int32_t endpos = 0;
        friend bool operator==(const JunctionKey&, const JunctionKey&) = default;
    };
    struct JunctionKeyHash
    {
        std::size_t operator()(const JunctionKey& key) const noexcept;
    };
    // What one isoform carries: each junction's name and distinct junction,
    // and after Analyze whether each is flagged.
    struct IsoformJunctions
    {
        std::vector<std::pair<std::string, std::size_t>> carried;
        std::vector<bool> flagged;
        bool any = false;
    };

    int32_t repeatLength_ = 0;
    bool allowMismatch_ = false;
    int32_t wiggle_ = 0;
    int32_t flankLength_ = 0;

    // Hash maps: a reference adds and looks up every junction row of every
    // isoform, and nothing needs them in order.
    tsl::robin_map<std::string, int32_t> chromosomes_;
    // The last reference looked up: a worker's rows all name one.
    std::string lastChromosomeName_;
    int32_t lastChromosome_ = -1;
    // Each distinct junction once, with its position in distinctJunctions_.
    tsl::robin_map<JunctionKey, std::size_t, JunctionKeyHash> seenJunctions_;
    std::vector<JunctionKey> distinctJunctions_;
    // Each isoform's junctions, and where they are by isoform id: the map
    // moves only ids and numbers when it grows or shifts its entries.
    // The first isoformCount_ entries are in use; those beyond keep their
    // memory from before a Reset.
    std::vector<IsoformJunctions> isoforms_;
    std::size_t isoformCount_ = 0;
    tsl::robin_map<std::string, std::size_t> isoformIndex_;
    bool analyzed_ = false;
};

// Whether a run of repeatLength bases occurs in both flanks, found from an
// exact seed of half that length and completed to the full length to the
// right or the left with at most one mismatch when allowed.
bool HasDirectRepeat(std::string_view first, std::string_view second, int32_t repeatLength,
                     bool allowMismatch);

// Equal texts, or (when allowed) texts of one length that differ at one
// position only.
bool MatchWithMismatch(std::string_view x, std::string_view y, bool allowMismatch);

}  // namespace Transcript
}  // namespace Helvix
