#pragma once

// Byte tables for reading genome text where an unknown byte must be seen
// rather than replaced: 0 marks every byte that is not a nucleotide code.

#include <array>

namespace Helvix {
namespace Transcript {

namespace Detail {

constexpr std::array<char, 256> MakeStrictComplements()
{
    std::array<char, 256> table{};
    constexpr const char* pairs[] = {"AT", "CG", "GC", "TA", "UA", "RY", "YR", "SS",
                                     "WW", "KM", "MK", "BV", "VB", "DH", "HD", "NN"};
    for (const char* pair : pairs) {
        table[static_cast<unsigned char>(pair[0])] = pair[1];
        table[static_cast<unsigned char>(pair[0] - 'A' + 'a')] = pair[1];
    }
    table[static_cast<unsigned char>('*')] = '*';
    table[static_cast<unsigned char>('-')] = '-';
    return table;
}

}  // namespace Detail

// The upper-case IUPAC complement of a code in either case ("U" pairs like
// "T"); "*" and "-" stay; 0 for any other byte.
inline constexpr std::array<char, 256> StrictComplements = Detail::MakeStrictComplements();

}  // namespace Transcript
}  // namespace Helvix
