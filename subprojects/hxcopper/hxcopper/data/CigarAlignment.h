#pragma once

// A CIGAR held against the two texts it aligns, a reference and a query
// (one character per base, 0-based): a strict check that the CIGAR
// describes them exactly, the alignment written out as two gapped strings,
// and a realignment that moves insertions and deletions to the right end of
// repeats. All three are pure functions.
//
// What goes wrong and how it is kept out:
// - The texts are views with their lengths, and every position is compared
//   with them before a character is read: a CIGAR longer than its texts is
//   invalid (ValidateCigarAgainstSequences), an out_of_range error
//   (AlignedStrings) or a "[hxcopper] CIGAR realignment ERROR" naming both
//   lengths (RealignCigarIndels), never a read past the data.
// - M says nothing about whether bases agree, and B walks backwards; neither
//   can be realigned base by base, so RealignCigarIndels refuses them (and
//   codes above B) instead of dropping them from the result.

#include <hxcopper/data/Cigar.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Helvix {
namespace Data {

// True when the CIGAR walks both texts exactly: = and X compare every pair
// of bases, S only at an end (or beside an end's H), H only at an end, no
// two neighbours of one type, M and B invalid. Never throws.
bool ValidateCigarAgainstSequences(const Cigar& cigar, std::string_view reference,
                                   std::string_view query);

// The alignment as two strings of equal length, "-" where the other side
// has bases (I and S take query bases only, D and N reference bases only).
// The CIGAR must span exactly the windows [referenceStart, referenceEnd)
// and [queryStart, queryEnd); otherwise both outputs stay empty and the
// result is false. With reverseComplementQuery the query window is
// reverse-complemented before it is laid out.
// Throws std::runtime_error "[hxcopper] CIGAR conversion ERROR: unsupported
// op: '<letter>'" for H, P, B and unknown codes, std::invalid_argument for a
// query character that has no complement, std::out_of_range for a window
// beyond its text.
bool AlignedStrings(std::string_view reference, std::string_view query, std::size_t referenceStart,
                    std::size_t referenceEnd, std::size_t queryStart, std::size_t queryEnd,
                    bool reverseComplementQuery, const Cigar& cigar, std::string& alignedReference,
                    std::string& alignedQuery);
// Over the whole of both texts.
bool AlignedStrings(std::string_view reference, std::string_view query, bool reverseComplementQuery,
                    const Cigar& cigar, std::string& alignedReference, std::string& alignedQuery);

// The CIGAR with each insertion and deletion shifted to the right end of the
// repeat it sits in; with mismatchesToIndels every X base becomes a deletion
// and an insertion first, which turn into matches where the shifted bases
// agree. N becomes D, P is dropped, S and H are kept. The reference text
// starts at the first aligned base, the query text holds the soft clips.
Cigar RealignCigarIndels(const Cigar& cigar, std::string_view reference, std::string_view query,
                         bool mismatchesToIndels);

}  // namespace Data
}  // namespace Helvix
