/*
 * Finds junctions whose two sides share a short direct repeat in the genome. AddJunctions reduces
 * the rows to distinct junctions and gives each isoform a list of indices into them. Analyze then
 * runs HasRepeat once for each distinct junction and copies the answers back to the isoforms,
 * which Find and EntryAt expose. The order is Reset, AddJunctions, Analyze, queries; rows added
 * later need another Analyze before any query, as it alone sizes the flags. Analyze takes a single
 * sequence, so all rows held must lie on that one reference.
 */
#include "classify/engine/RtSwitchDetector.h"

#include "classify/engine/MapCapacity.h"
#include "classify/engine/NucleotideTables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace Helvix {
namespace Transcript {

namespace {

// Flank bytes for comparison: letters in upper case, "*" and "-" kept,
// anything else 0.
constexpr std::array<char, 256> MakeUpperCase()
{
    std::array<char, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<char>(c);
        table[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<char>(c);
    }
    table[static_cast<unsigned char>('*')] = '*';
    table[static_cast<unsigned char>('-')] = '-';
    return table;
}

constexpr std::array<char, 256> UpperCase = MakeUpperCase();

// The F bases from start (fewer where the sequence ends), the start clamped
// into the sequence, each byte through the table. The minus strand's flank
// is complemented but not reversed: both flanks are compared in the same
// direction, which is all a direct repeat needs.
std::string Flank(std::string_view sequence, int64_t start, int32_t length,
                  const std::array<char, 256>& table)
{
    const int64_t last = static_cast<int64_t>(sequence.size()) - 1;
    // Clamping moves the window instead of shortening it: start -3 with length 12 reads bases 0 to
    // 11, not 0 to 8. Only the far end of the sequence shortens a flank.
    start = std::max<int64_t>(0, std::min(start, last));
    std::string flank{sequence.substr(static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(std::max(length, 0)))};
    for (char& c : flank) {
        // The cast keeps bytes above 127 from becoming negative indices where char is signed.
        c = table[static_cast<unsigned char>(c)];
    }
    return flank;
}

}  // namespace

SpliceJunctions SpliceJunctions::FromRow(const Junction& row)
{
    // Filled by position in the order the struct declares its fields; strpos and endpos share a
    // type, so swapping them there would still compile.
    return {row.isoform, row.junction_number,     row.chrom,
            row.strand,  row.genomic_start_coord, row.genomic_end_coord};
}

bool operator<(const SpliceJunctions& lhs, const SpliceJunctions& rhs)
{
    return std::tie(lhs.chromo, lhs.strand, lhs.strpos, lhs.endpos) <
           std::tie(rhs.chromo, rhs.strand, rhs.strpos, rhs.endpos);
}

std::ostream& operator<<(std::ostream& out, const SpliceJunctions& junction)
{
    return out << "SpliceJunctions(trans='" << junction.trans << "', 'sjn='" << junction.sjn
               << "', chromo='" << junction.chromo << "', strand='" << (junction.strand ? "-" : "+")
               << "', strpos='" << junction.strpos << "', endpos='" << junction.endpos << "')";
}

RtSwitchDetector::RtSwitchDetector(const RtSwitchParameters& parameters) { Reset(parameters); }

void RtSwitchDetector::Reset(const RtSwitchParameters& parameters)
{
    repeatLength_ = parameters.repeatLength;
    allowMismatch_ = parameters.allowMismatch;
    wiggle_ = parameters.wiggle;
    // The wiggle bases on one side of the boundary plus wiggle + 10 on the other: wiggle 1 gives 1
    // + 11 = 12.
    flankLength_ = 2 * parameters.wiggle + 10;
    chromosomes_.clear();
    lastChromosome_ = -1;
    seenJunctions_.clear();
    distinctJunctions_.clear();
    // Entries are emptied, not destroyed, so their vectors keep their capacity. This must come
    // before the count drops to 0, because AddJunctions reuses an entry without clearing it.
    for (std::size_t i = 0; i < isoformCount_; ++i) {
        isoforms_[i].carried.clear();
        isoforms_[i].flagged.clear();
        isoforms_[i].any = false;
    }
    isoformCount_ = 0;
    isoformIndex_.clear();
    analyzed_ = false;
}

std::size_t RtSwitchDetector::JunctionKeyHash::operator()(const JunctionKey& key) const noexcept
{
    // Mixed as one 64-bit value: the positions carry nearly all the spread.
    uint64_t value = (static_cast<uint64_t>(static_cast<uint32_t>(key.strpos)) << 32) ^
                     static_cast<uint32_t>(key.endpos);
    // The shift frees the lowest bit for the strand, so the two strands of one reference give
    // different factors.
    value ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.chromosome)) << 1 |
              static_cast<uint64_t>(key.strand)) *
             0x9e3779b97f4a7c15ULL;
    // The shifts bring high bits down: strpos sits in the upper half, while the map picks its
    // bucket from the low bits.
    value ^= value >> 31;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 29;
    return static_cast<std::size_t>(value);
}

void RtSwitchDetector::Reserve(std::size_t isoforms, std::size_t junctionRows)
{
    ReserveAtLeast(isoformIndex_, isoforms);
    // Most junction rows of a large reference repeat a junction seen before.
    ReserveAtLeast(seenJunctions_, junctionRows / 2);
    distinctJunctions_.reserve(junctionRows / 2);
}

std::size_t RtSwitchDetector::AddJunctions(const std::vector<Junction>& rows)
{
    // The rows are one isoform's: its entry is looked up once per id met.
    const std::string* isoformId = nullptr;
    IsoformJunctions* isoform = nullptr;
    std::size_t place = kNoEntry;
    for (const auto& row : rows) {
        if (!isoformId || row.isoform != *isoformId) {
            // The count before the increment is the new entry's index. The next line raises it
            // only for a new id, and grows the vector only when no entry left from before a Reset
            // can be reused.
            const auto [found, added] = isoformIndex_.try_emplace(row.isoform, isoformCount_);
            if (added && isoformCount_++ == isoforms_.size()) isoforms_.emplace_back();
            // Set to a real place by the first id only. Any change of id makes it kNoEntry for
            // good, even if the first id comes back.
            place = isoformId ? kNoEntry : found->second;
            // Taken after the possible emplace_back, which may move all entries; for the same
            // reason an Entry handed out earlier no longer holds.
            isoform = &isoforms_[found->second];
            isoform->carried.reserve(isoform->carried.size() + rows.size());
            isoformId = &row.isoform;
        }
        // The test for a negative number matters after a Reset, which leaves the remembered name
        // in place: the same name would otherwise match and yield -1.
        if (lastChromosome_ < 0 || row.chrom != lastChromosomeName_) {
            lastChromosome_ =
                chromosomes_.try_emplace(row.chrom, static_cast<int32_t>(chromosomes_.size()))
                    .first->second;
            lastChromosomeName_ = row.chrom;
        }
        const JunctionKey key{lastChromosome_, row.strand, row.genomic_start_coord,
                              row.genomic_end_coord};
        // The value offered is the position the key takes if it is new, so map and vector must
        // grow together.
        const auto [seen, isNew] = seenJunctions_.try_emplace(key, distinctJunctions_.size());
        if (isNew) distinctJunctions_.push_back(key);
        // Every isoform remembers every junction it carries, so that a
        // repeat found once flags all of them, whatever the input order.
        isoform->carried.emplace_back(row.junction_number, seen->second);
    }
    return place;
}

bool RtSwitchDetector::HasRepeat(std::string_view sequence, bool minus, int32_t strpos,
                                 int32_t endpos) const
{
    if (sequence.empty()) return false;
    const int32_t inner = wiggle_;
    const int32_t outer = flankLength_ - wiggle_;
    // 0-based first intron base; endpos, 1-based and inclusive, is already the 0-based first base
    // after the intron. Widened before subtracting so that the smallest int32 cannot overflow.
    const int64_t intronFirst = int64_t{strpos} - 1;
    const int64_t afterIntron = endpos;
    std::string first;
    std::string second;
    if (!minus) {
        // With wiggle 1 and intron 101..200, the first flank is bases 89 to 100 (11 exon, 1
        // intron) and the second 189 to 200 (11 intron, 1 exon).
        first = Flank(sequence, intronFirst - outer, flankLength_, UpperCase);
        second = Flank(sequence, afterIntron - outer, flankLength_, UpperCase);
    } else {
        // Read in transcript direction the donor side comes first.
        first = Flank(sequence, afterIntron - inner, flankLength_, StrictComplements);
        second = Flank(sequence, intronFirst - inner, flankLength_, StrictComplements);
    }
    return !first.empty() && !second.empty() &&
           HasDirectRepeat(first, second, repeatLength_, allowMismatch_);
}

void RtSwitchDetector::Analyze(std::string_view sequence)
{
    // Indexed like distinctJunctions_, which is what the second number of each carried pair refers
    // to.
    std::vector<bool> repeat(distinctJunctions_.size(), false);
    for (std::size_t i = 0; i < distinctJunctions_.size(); ++i) {
        const auto& junction = distinctJunctions_[i];
        repeat[i] = HasRepeat(sequence, junction.strand, junction.strpos, junction.endpos);
    }
    for (std::size_t n = 0; n < isoformCount_; ++n) {
        IsoformJunctions& isoform = isoforms_[n];
        // Sized anew to match carried one for one, so a second Analyze starts from clean flags.
        isoform.flagged.assign(isoform.carried.size(), false);
        isoform.any = false;
        for (std::size_t i = 0; i < isoform.carried.size(); ++i) {
            if (repeat[isoform.carried[i].second]) {
                isoform.flagged[i] = true;
                isoform.any = true;
            }
        }
    }
    analyzed_ = true;
}

RtSwitchDetector::Entry RtSwitchDetector::Find(const std::string& isoform) const
{
    Entry entry;
    if (!analyzed_) return entry;
    const auto it = isoformIndex_.find(isoform);
    if (it != isoformIndex_.end()) entry.junctions_ = &isoforms_[it->second];
    return entry;
}

RtSwitchDetector::Entry RtSwitchDetector::EntryAt(std::size_t place) const
{
    Entry entry;
    // kNoEntry is the largest size_t, so the bound check turns it into an absent entry as well.
    if (analyzed_ && place < isoformCount_) entry.junctions_ = &isoforms_[place];
    return entry;
}

std::optional<bool> RtSwitchDetector::Entry::IsoformStatus() const
{
    if (!junctions_) return std::nullopt;
    return junctions_->any;
}

std::optional<bool> RtSwitchDetector::Entry::JunctionStatus(const std::string& junctionNumber) const
{
    if (!junctions_) return std::nullopt;
    // A name the isoform does not carry gives false, not absent; if a name occurs twice, one
    // flagged occurrence is enough.
    for (std::size_t i = 0; i < junctions_->carried.size(); ++i)
        if (junctions_->flagged[i] && junctions_->carried[i].first == junctionNumber) return true;
    return false;
}

std::optional<bool> RtSwitchDetector::IsoformStatus(const std::string& isoform) const
{
    return Find(isoform).IsoformStatus();
}

std::optional<bool> RtSwitchDetector::JunctionStatus(const std::string& isoform,
                                                     const std::string& junctionNumber) const
{
    return Find(isoform).JunctionStatus(junctionNumber);
}

bool MatchWithMismatch(std::string_view x, std::string_view y, bool allowMismatch)
{
    if (x.size() != y.size()) return false;
    if (x == y) return true;
    if (!allowMismatch) return false;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        differences += x[i] != y[i];
    }
    // Equal texts have returned already, so exactly one difference is left to accept: ACGT matches
    // ACCT but not AGCT.
    return differences == 1;
}

// Tries each seed of L / 2 bases of the first flank at each place it occurs in the second,
// overlapping ones included. For L = 8, ACGTACGT and ACGTACCT share the seed ACGT, the run grows
// to k = 6, and the remaining d = 2 bases, GT and CT, differ once: a repeat if mismatches are
// allowed.
bool HasDirectRepeat(std::string_view first, std::string_view second, int32_t repeatLength,
                     bool allowMismatch)
{
    const int64_t nA = static_cast<int64_t>(first.size());
    const int64_t nB = static_cast<int64_t>(second.size());
    const int64_t L = repeatLength;
    const int64_t h = L / 2;
    if (nA < h) return false;
    // A piece of a flank from position, of at most length bases, cut at its end.
    const auto piece = [](std::string_view flank, int64_t position, int64_t length) {
        return flank.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
    };
    for (int64_t p = 0; p + h <= nA; ++p) {
        const auto seed = piece(first, p, h);
        for (auto found = second.find(seed); found != std::string_view::npos;
             found = second.find(seed, found + 1)) {
            const int64_t j = static_cast<int64_t>(found);
            if (j + h > nB) break;
            // The exact run from the seed on. It stops at the end of the
            // first flank in both flanks' positions, so that flanks of
            // different lengths extend only as far as the shorter reaches.
            int64_t k = h;
            while (p + k < nA && j + k < nA && j + k < nB &&
                   first[static_cast<std::size_t>(p + k)] ==
                       second[static_cast<std::size_t>(j + k)]) {
                ++k;
            }
            if (k >= L) return true;
            const int64_t d = L - k;
            // The right-hand piece starts at the base that stopped the run. If the second flank is
            // too short, its piece is cut, the sizes differ and the match fails.
            if (p + L <= nA && j + L <= nA &&
                MatchWithMismatch(piece(first, p + k, d), piece(second, j + k, d), allowMismatch)) {
                return true;
            }
            // Otherwise the d missing bases are taken from just before the seed; both starts must
            // stay at 0 or above, since a negative position would become a huge index.
            if (p - d >= 0 && j - d >= 0 &&
                MatchWithMismatch(piece(first, p - d, d), piece(second, j - d, d), allowMismatch)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace Transcript
}  // namespace Helvix
