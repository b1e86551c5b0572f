#pragma once

// Reading the TAG:value fields of one SAM header line, the one rule that the
// @HD, @SQ, @RG and @PG readers share: the first four characters (record
// code and tab) are skipped unread, the rest is cut at every tab (a tab at
// the very end adds no field), and each field is its two-letter tag, one
// separator character that is not examined, and the value.

#include <functional>
#include <string_view>

namespace Helvix {
namespace BAM {

// Calls onField(tag, value) for every field of line, in order; the views
// point into line. A line shorter than four characters, or a field shorter
// than three (an empty one between two tabs included), throws
// std::out_of_range naming the field and the line; the fields before it
// have been handed over by then.
void ForEachSamHeaderField(std::string_view line,
                           const std::function<void(std::string_view, std::string_view)>& onField);

}  // namespace BAM
}  // namespace Helvix
