#pragma once

// One field of a SAM header line, TAG:value after a tab: how every header
// line reader (@HD, @SQ, @RG, @PG) cuts a line into fields, how every writer
// appends one, and the check that keeps a value from breaking out of its
// field.
//
// Reading: the first four characters (record code and tab) are skipped
// unread, the rest is cut at every tab (a tab at the very end adds no
// field), and each field is its two-letter tag, one separator character that
// is not examined, and the value.
//
// A header line is tab-separated and ends at a line feed; htslib also stops
// at a NUL and our own reader keeps a carriage return. A value holding any of
// these would end its field or line early and let the rest of it be read as
// fields or header lines of its own (a sample name from dataset metadata
// turning into an @SQ line, say), so such values are refused when written,
// never escaped: SAM has no escapes for them.

#include <functional>
#include <stdexcept>
#include <string>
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
