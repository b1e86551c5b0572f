#pragma once

// Reading genome bases on either strand, in upper case.

#include "io/gff/Isoform.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

// The base in upper case; "*" and "-" stay. Any other byte is "N", so that
// a stray byte of the genome file never reaches a table as a NUL byte.
char UpperBase(char base);

// The IUPAC complement in upper case ("U" pairs like "T"); "*" and "-"
// stay, any other byte is "N".
char ComplementBase(char base);

// The up to `window` genome bases just downstream of the isoform's 3' end,
// read 5' to 3' on its strand: [end, end + window) on the plus strand, the
// reverse complement of [start - window, start) on the minus strand (cut at
// the reference's ends). An end (plus) or start (minus) beyond the sequence
// throws std::out_of_range with "basic_string::substr" in its text. A
// negative window reads as 0.
std::string DownstreamWindow(const Isoform& isoform, std::string_view sequence, int32_t window);

}  // namespace Transcript
}  // namespace Helvix
