/*
 * Turns genome bytes into upper-case bases through two 256-entry tables built at compile time, one
 * for each strand. DownstreamWindow first checks the isoform's 3' end against the sequence, then
 * cuts the window at the sequence's edge, and last fills a string through the table of the strand:
 * forwards on plus, backwards from the start on minus.
 */
#include "classify/engine/Bases.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Helvix {
namespace Transcript {
namespace {

using ByteTable = std::array<char, 256>;

constexpr ByteTable MakeUpperTable()
{
    ByteTable table{};
    table.fill('N');
    for (char c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<unsigned char>(c)] = c;
        table[static_cast<unsigned char>(c - 'A' + 'a')] = c;
    }
    table['*'] = '*';
    table['-'] = '-';
    return table;
}

constexpr ByteTable MakeComplementTable()
{
    ByteTable table{};
    table.fill('N');
    constexpr std::string_view from = "ABCDGHKMNRSTUVWY";
    constexpr std::string_view to = "TVGHCDMKNYSAABWR";
    for (size_t k = 0; k < from.size(); ++k) {
        // The two strings pair by index: R at 9 gives the Y at 9. S, W and N give themselves, and
        // T and U both give A, so complementing a U twice yields T.
        table[static_cast<unsigned char>(from[k])] = to[k];
        table[static_cast<unsigned char>(from[k] - 'A' + 'a')] = to[k];
    }
    table['*'] = '*';
    table['-'] = '-';
    return table;
}

constexpr ByteTable kUpper = MakeUpperTable();
constexpr ByteTable kComplement = MakeComplementTable();

[[noreturn]] void ThrowBeyondSequence(int64_t position, size_t length)
{
    // The text a std::string::substr beyond the end gives, which callers
    // have always seen for an isoform beyond its reference.
    throw std::out_of_range("basic_string::substr: __pos (which is " + std::to_string(position) +
                            ") > this->size() (which is " + std::to_string(length) + ")");
}

}  // namespace

// The cast keeps the index in 0 to 255; where char is signed, a byte above 127 would otherwise
// index before the table.
char UpperBase(char base) { return kUpper[static_cast<unsigned char>(base)]; }

char ComplementBase(char base) { return kComplement[static_cast<unsigned char>(base)]; }

std::string DownstreamWindow(const Isoform& isoform, std::string_view sequence, int32_t window)
{
    const int64_t length = static_cast<int64_t>(sequence.size());
    const int64_t w = std::max(0, window);
    std::string out;
    if (!isoform.minus) {
        const int64_t p = isoform.exons.empty() ? isoform.end : isoform.exons.back().second;
        if (p < 0 || p > length) ThrowBeyondSequence(p, sequence.size());
        // With p = 95, length 100 and w = 10 this leaves 5 bases. An end exactly at the length
        // passes the check above and gives an empty string.
        const int64_t n = std::min(w, length - p);
        out.resize(static_cast<size_t>(n));
        for (int64_t k = 0; k < n; ++k) {
            out[static_cast<size_t>(k)] = UpperBase(sequence[static_cast<size_t>(p + k)]);
        }
        return out;
    }
    // Only the bases before the isoform's start, even where fewer than w
    // are left before the reference start.
    const int64_t start = isoform.exons.empty() ? isoform.start : isoform.exons.front().first;
    if (start < 0 || start > length) ThrowBeyondSequence(start, sequence.size());
    const int64_t p = std::max<int64_t>(0, start - w);
    // With start = 5 and w = 10, p is 0 and n is 5, and the loop reads positions 4 down to 0.
    const int64_t n = start - p;
    out.resize(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        out[static_cast<size_t>(k)] = ComplementBase(sequence[static_cast<size_t>(start - 1 - k)]);
    }
    return out;
}

}  // namespace Transcript
}  // namespace Helvix
