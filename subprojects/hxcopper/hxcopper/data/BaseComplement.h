#pragma once

// The complement of a base as IUPAC codes pair them, for reads and
// alignments that are turned from one strand to the other: A with T, C with
// G, U to A, R with Y, K with M, B with V, D with H; S, W and N stay. Lower
// case gives the upper-case complement, and the gap, pad and "same as the
// reference" characters ("-", "*", "=") stay themselves.
//
// A character that is no base throws std::invalid_argument "<c> is an
// invalid base!": a wrong byte in a read is a fault to report, not a base
// to guess.

#include <string>

namespace Helvix {
namespace Data {

char IupacComplement(char base);

// Reversed and complemented, in place.
void ReverseComplement(std::string& bases);

}  // namespace Data
}  // namespace Helvix
