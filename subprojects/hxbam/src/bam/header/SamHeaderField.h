#pragma once

// The text of one field of a SAM header line, shared by every header line
// writer (@HD, @SQ, @RG, @PG), and the check that keeps a value from
// breaking out of its field.
//
// A header line is tab-separated and ends at a line feed; htslib also stops
// at a NUL and our own reader keeps a carriage return. A value holding any of
// these would end its field or line early and let the rest of it be read as
// fields or header lines of its own (a sample name from dataset metadata
// turning into an @SQ line, say), so such values are refused when written,
// never escaped: SAM has no escapes for them.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

// "\t" + tag + ":" + value. Throws std::runtime_error naming the tag and
// the value when either holds a tab, carriage return, line feed or NUL.
std::string FormatSamTag(std::string_view tag, std::string_view value);

// The same, appended to line.
void AppendSamTag(std::string& line, std::string_view tag, std::string_view value);

// Throws std::runtime_error when text holds a carriage return, line feed or
// NUL (and, unless tabs are allowed, a tab); what says what the text is
// ("value of SM", "comment").
void CheckSamHeaderText(std::string_view text, std::string_view what, bool allowTabs = false);

}  // namespace BAM
}  // namespace Helvix
