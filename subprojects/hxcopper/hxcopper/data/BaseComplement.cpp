/*
 * Maps single bases to their complements through one switch, and turns a whole sequence around by
 * reversing it and mapping each character in place.
 */
#include "BaseComplement.h"

#include <algorithm>
#include <stdexcept>

namespace Helvix {
namespace Data {

char IupacComplement(char base)
{
    switch (base) {
        case 'A':
        case 'a':
            return 'T';
        case 'T':
        case 't':
            return 'A';
        case 'U':
        case 'u':
            // U and T both map to A, but A maps back to T only, so RNA input comes out in DNA
            // letters: "AU" becomes "AT".
            return 'A';
        case 'C':
        case 'c':
            return 'G';
        case 'G':
        case 'g':
            return 'C';
        case 'R':
        case 'r':
            return 'Y';
        case 'Y':
        case 'y':
            return 'R';
        case 'K':
        case 'k':
            return 'M';
        case 'M':
        case 'm':
            return 'K';
        case 'B':
        case 'b':
            return 'V';
        case 'V':
        case 'v':
            return 'B';
        case 'D':
        case 'd':
            return 'H';
        case 'H':
        case 'h':
            return 'D';
        case 'S':
        case 's':
            return 'S';
        case 'W':
        case 'w':
            return 'W';
        case 'N':
        case 'n':
            return 'N';
        case '-':
        case '*':
        case '=':
            return base;
        default:
            throw std::invalid_argument{std::string{base} + " is an invalid base!"};
    }
}

void ReverseComplement(std::string& bases)
{
    // The string is changed before its characters are checked. On a throw it stays reversed and
    // complemented up to the invalid character: "AZC" is left as "GZA".
    std::reverse(bases.begin(), bases.end());
    for (auto& c : bases)
        c = IupacComplement(c);
}

}  // namespace Data
}  // namespace Helvix
