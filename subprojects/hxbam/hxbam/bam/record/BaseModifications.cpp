/*
 * Reads base-modification text and its probability bytes, and cuts both down to a window of bases.
 * Items splits the text, ItemKey validates the head of each item and ItemSkips reads its counts.
 * The probabilities carry no keys, so they are dealt out by position: each item takes skips times
 * codes bytes, and a running offset must advance through the items in text order. A clip is turned
 * back into text and bytes by two functions that walk the same map, which keeps their orders in
 * step.
 */
#include "BaseModifications.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {
namespace {

const std::string ModificationsPrefix{"[hxbam] base modification ERROR: "};

// Plain range tests do not depend on the locale and, unlike the cctype functions, are defined for
// negative char values.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The items of MM text, split at every ";"; empty items (the one after the
// final ";", or between two ";" in a row) list nothing and are dropped.
std::vector<std::string_view> Items(std::string_view mm)
{
    // The views point into mm, which must outlive them.
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (start < mm.size()) {
        // Taking the smaller value turns "not found" into the end of the text, so a last item
        // without ";" is still returned.
        const auto end = std::min(mm.find(';', start), mm.size());
        if (end > start) items.push_back(mm.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// The key runs to the first ",": base letter, strand sign, then either
// lower-case codes or a ChEBI number, then an optional "." or "?".
std::string_view ItemKey(std::string_view item)
{
    const auto key = item.substr(0, std::min(item.find(','), item.size()));
    const auto bad = [&] {
        return std::runtime_error{ModificationsPrefix + "malformed MM item '" + std::string{item} +
                                  "'"};
    };
    // Three characters are the least possible, and this makes the indexing and codes.back() below
    // valid.
    if (key.size() < 3) throw bad();
    if (std::string_view{"ACGTUN"}.find(key[0]) == std::string_view::npos) throw bad();
    if (key[1] != '+' && key[1] != '-') throw bad();
    auto codes = key.substr(2);
    if (codes.back() == '.' || codes.back() == '?') codes.remove_suffix(1);
    // Reached by a key such as "C+.", which has a status mark but no code.
    if (codes.empty()) throw bad();
    const bool letters = std::all_of(codes.begin(), codes.end(), IsLower);
    const bool number = std::all_of(codes.begin(), codes.end(), IsDigit);
    // A mix such as "m1" is neither a run of codes nor a number.
    if (!letters && !number) throw bad();
    return key;
}

std::vector<std::int32_t> ItemSkips(std::string_view item, std::string_view key)
{
    std::vector<std::int32_t> skips;
    // No comma follows the key, so the item lists no modified bases.
    if (item.size() <= key.size()) return skips;
    std::int64_t value = 0;
    // Runs one step past the last character so that the final number is stored too: for "C+m,5,12"
    // the comma stores 5 and the end stores 12. A key with a bare comma after it gives a single 0.
    for (std::size_t i = key.size() + 1; i <= item.size(); ++i) {
        if (i < item.size() && IsDigit(item[i])) {
            value = value * 10 + (item[i] - '0');
            // Tested after each digit, so the 64-bit value stays far from overflow however many
            // digits follow.
            if (value > std::numeric_limits<std::int32_t>::max()) {
                throw std::runtime_error{ModificationsPrefix +
                                         "skip count beyond 32 bits in MM item '" +
                                         std::string{item} + "'"};
            }
        } else {
            skips.push_back(static_cast<std::int32_t>(value));
            value = 0;
        }
    }
    return skips;
}

// need is the running total up to and including the item that failed, not the total for the whole
// text.
std::runtime_error ShortMl(std::size_t need, std::size_t have)
{
    return std::runtime_error{ModificationsPrefix + "MM lists " + std::to_string(need) +
                              " modification probabilities but ML holds " + std::to_string(have)};
}

}  // namespace

// Does not validate the key: "C+mh?" gives 2, "C+123" gives 1, and a key of two characters or
// fewer gives 0.
std::size_t BaseModificationCodeCount(const std::string& key)
{
    std::string_view codes{key};
    codes.remove_prefix(std::min<std::size_t>(2, codes.size()));
    if (!codes.empty() && (codes.back() == '.' || codes.back() == '?')) codes.remove_suffix(1);
    if (!codes.empty() && IsDigit(codes.front())) return 1;
    return codes.size();
}

std::vector<std::string> BaseModificationKeys(const std::string& mm)
{
    std::vector<std::string> keys;
    for (const auto item : Items(mm))
        keys.emplace_back(ItemKey(item));
    return keys;
}

std::map<std::string, std::vector<std::int32_t>> ParseBaseModificationSkips(const std::string& mm)
{
    std::map<std::string, std::vector<std::int32_t>> result;
    for (const auto item : Items(mm)) {
        const auto key = ItemKey(item);
        // Assignment, not insertion, is what lets a later item replace an earlier one.
        result[std::string{key}] = ItemSkips(item, key);
    }
    return result;
}

std::map<std::string, std::vector<std::uint8_t>> SplitBaseModificationProbabilities(
    const std::string& mm, const std::vector<std::uint8_t>& ml)
{
    std::map<std::string, std::vector<std::uint8_t>> result;
    std::size_t used = 0;
    for (const auto item : Items(mm)) {
        const std::string key{ItemKey(item)};
        const auto count = ItemSkips(item, key).size() * BaseModificationCodeCount(key);
        // Must come before the iterators are formed, which would otherwise point past the end of
        // ml. Bytes left over after the last item are not an error.
        if (used + count > ml.size()) throw ShortMl(used + count, ml.size());
        const auto first = ml.begin() + static_cast<std::ptrdiff_t>(used);
        result[key] = {first, first + static_cast<std::ptrdiff_t>(count)};
        // With "C+mh,5,12;A+a,0" the first item takes 2 * 2 = 4 bytes and the second takes the
        // fifth. The offset advances for a repeated key as well, though only its last slice is
        // kept.
        used += count;
    }
    return result;
}

BaseModificationClip ClipBaseModificationTags(const std::string& bases, const std::string& mm,
                                              const std::vector<std::uint8_t>& ml,
                                              const std::size_t offset, const std::size_t length)
{
    // Written as a subtraction because offset + length could wrap; the first test ensures that the
    // subtraction cannot.
    if (offset > bases.size() || length > bases.size() - offset) {
        throw std::runtime_error{ModificationsPrefix + "window " + std::to_string(offset) + "+" +
                                 std::to_string(length) + " lies outside the " +
                                 std::to_string(bases.size()) + " bases"};
    }

    BaseModificationClip clip;
    std::size_t used = 0;
    for (const auto item : Items(mm)) {
        const std::string key{ItemKey(item)};
        const auto skips = ItemSkips(item, key);
        const auto codes = BaseModificationCodeCount(key);
        const auto count = skips.size() * codes;
        if (used + count > ml.size()) throw ShortMl(used + count, ml.size());

        // N stands for any base.
        const char base = key[0];
        const auto matches = [base](char c) { return base == 'N' || c == base; };
        // Matching bases in the whole read, before the window and inside it. Skips count only
        // matching bases, so the window has to be expressed in those terms.
        const auto total =
            static_cast<std::uint64_t>(std::count_if(bases.begin(), bases.end(), matches));
        const auto front = static_cast<std::uint64_t>(std::count_if(
            bases.begin(), bases.begin() + static_cast<std::ptrdiff_t>(offset), matches));
        const auto kept = static_cast<std::uint64_t>(
            std::count_if(bases.begin() + static_cast<std::ptrdiff_t>(offset),
                          bases.begin() + static_cast<std::ptrdiff_t>(offset + length), matches));

        // The rank, among the bases of this letter, of each modified one.
        std::vector<std::uint64_t> ranks;
        ranks.reserve(skips.size());
        std::uint64_t rank = 0;
        for (const auto skip : skips) {
            // A skip is the number of matching bases passed over, so the modified one lies one
            // further. Ranks start at 1: skips 1, 3, 0 give ranks 2, 6, 7.
            rank += static_cast<std::uint64_t>(skip) + 1;
            ranks.push_back(rank);
        }
        // Ranks strictly increase, so testing the last one covers them all.
        if (rank > total) {
            throw std::runtime_error{ModificationsPrefix + "MM item '" + key + "' reaches base " +
                                     std::to_string(rank) + " of " + std::to_string(total) + " '" +
                                     base + "' bases"};
        }
        // i1 is the first modification after the front and i2 the first beyond the window. With
        // ranks 2, 6, 7, front 3 and kept 3, the limits are 3 and 6, so i1 is 1, i2 is 2 and only
        // rank 6 stays.
        const auto i1 = static_cast<std::size_t>(
            std::upper_bound(ranks.begin(), ranks.end(), front) - ranks.begin());
        const auto i2 = static_cast<std::size_t>(
            std::upper_bound(ranks.begin(), ranks.end(), front + kept) - ranks.begin());

        BaseModificationClip::Kept out;
        out.Skips.assign(skips.begin() + static_cast<std::ptrdiff_t>(i1),
                         skips.begin() + static_cast<std::ptrdiff_t>(i2));
        // Only the first skip changes, as it now counts from the window's start; later ones are
        // relative to a modification that was also kept. In the example 3 becomes 6 - 3 - 1 = 2.
        // It cannot go negative, since ranks[i1] is greater than front.
        if (!out.Skips.empty())
            out.Skips.front() = static_cast<std::int32_t>(ranks[i1] - front - 1);
        const auto first = ml.begin() + static_cast<std::ptrdiff_t>(used);
        // Each listed base owns codes consecutive bytes, so indexes into skips are scaled by codes
        // to become byte offsets.
        out.Probabilities.assign(first + static_cast<std::ptrdiff_t>(i1 * codes),
                                 first + static_cast<std::ptrdiff_t>(i2 * codes));
        // A key with nothing left in the window is still stored, and comes out as the key and ";"
        // alone.
        clip.Keys[key] = std::move(out);
        used += count;
    }
    return clip;
}

std::string BaseModificationText(const BaseModificationClip& clip)
{
    std::string text;
    for (const auto& [key, kept] : clip.Keys) {
        // BaseModificationProbabilities must skip the same entries, or the bytes would no longer
        // line up with the text.
        if (key.empty()) continue;
        text += key;
        for (const auto skip : kept.Skips)
            text += ',' + std::to_string(static_cast<std::uint32_t>(skip));
        text += ';';
    }
    return text;
}

std::vector<std::uint8_t> BaseModificationProbabilities(const BaseModificationClip& clip)
{
    std::vector<std::uint8_t> values;
    // Map order, the same as in BaseModificationText, and not necessarily the item order of the
    // text that was clipped.
    for (const auto& [key, kept] : clip.Keys) {
        if (key.empty()) continue;
        values.insert(values.end(), kept.Probabilities.begin(), kept.Probabilities.end());
    }
    return values;
}

}  // namespace BAM
}  // namespace Helvix
