#pragma once

// The base-modification tags MM (text) and ML (probability bytes), read
// into keys and skip counts and cut down to a kept range of bases when a
// record is clipped.
//
// An MM item is "<base><strand><codes>[.?]" then ",<skip>" for each
// modified base; several lower-case letters are several codes at once (one
// ML byte per code for each listed base, in code order), digits are one
// ChEBI code. Keys are kept exactly as written, "." or "?" included, and an
// N key counts every base. Malformed items, counts beyond 32 bits, ML
// shorter than MM lists and modifications beyond the bases throw
// "[hxbam] base modification ERROR: ...".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

struct BaseModificationClip
{
    struct Kept
    {
        std::vector<std::int32_t> Skips;
        std::vector<std::uint8_t> Probabilities;
    };
    // Ordered by key text, byte by byte.
    std::map<std::string, Kept> Keys;
};

// The item keys in text order; the empty item after a final ";" is skipped,
// a key that occurs twice is listed twice.
std::vector<std::string> BaseModificationKeys(const std::string& mm);

// How many ML values one listed base of this key carries: its number of
// modification codes.
std::size_t BaseModificationCodeCount(const std::string& key);

// Key to skip counts; a later item with the same key replaces an earlier
// one. Two commas in a row read as 0.
std::map<std::string, std::vector<std::int32_t>> ParseBaseModificationSkips(const std::string& mm);

// Key to the ML values that belong to it.
std::map<std::string, std::vector<std::uint8_t>> SplitBaseModificationProbabilities(
    const std::string& mm, const std::vector<std::uint8_t>& ml);

// MM and ML for the kept bases [offset, offset + length) of `bases`, given in
// native orientation.
BaseModificationClip ClipBaseModificationTags(const std::string& bases, const std::string& mm,
                                              const std::vector<std::uint8_t>& ml,
                                              std::size_t offset, std::size_t length);

// The MM text of a clip; its ML array is BaseModificationProbabilities.
std::string BaseModificationText(const BaseModificationClip& clip);
std::vector<std::uint8_t> BaseModificationProbabilities(const BaseModificationClip& clip);

}  // namespace BAM
}  // namespace Helvix
