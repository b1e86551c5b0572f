/*
 * Cuts SAM header lines into tag and value views and builds fields in the same form. Reading hands
 * each field straight to a callback and collects nothing; writing goes through AppendSamTag, which
 * has tag and value checked before it appends. The functions keep no state between calls.
 */
#include <hxbam/bam/header/SamHeaderField.h>
#include <hxcopper/utility/StringUtils.h>

#include <string>

namespace Helvix {
namespace BAM {
namespace {

// The text with the characters that could not be written shown as escapes,
// so that the message itself stays on one line.
std::string Visible(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        switch (c) {
            case '\t':
                shown += "\\t";
                break;
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\0':
                shown += "\\0";
                break;
            default:
                shown += c;
        }
    }
    return shown;
}

}  // namespace

void ForEachSamHeaderField(std::string_view line,
                           const std::function<void(std::string_view, std::string_view)>& onField)
{
    if (line.size() < 4) {
        throw std::out_of_range{
            "[hxbam] BAM header ERROR: line too short for a header line:\n  line: " +
            Utility::VisibleText(line)};
    }
    // A line of exactly four characters leaves nothing here, so it has no fields and is no error.
    std::string_view rest = line.substr(4);
    while (!rest.empty()) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.size() < 3) {
            throw std::out_of_range{
                "[hxbam] BAM header ERROR: malformed field " + Utility::Quoted(field) +
                " (expected TAG:value):\n  line: " + Utility::VisibleText(line)};
        }
        // For SN:chr1 this passes SN and chr1. The shortest field allowed, such as SN:, gives an
        // empty value.
        onField(field.substr(0, 2), field.substr(3));
        // This must come before the next step: npos + 1 wraps to 0, nothing would be removed, and
        // the last field would be handed over forever.
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
}

void CheckSamHeaderText(std::string_view text, std::string_view what, bool allowTabs)
{
    // The explicit lengths count the NUL in; built from the bare literal, the view would end
    // before it.
    const std::string_view forbidden =
        allowTabs ? std::string_view{"\r\n\0", 3} : std::string_view{"\t\r\n\0", 4};
    if (text.find_first_of(forbidden) == std::string_view::npos) return;
    throw std::runtime_error("[hxbam] BAM header ERROR: " + std::string{what} + " contains " +
                             (allowTabs ? "" : "a tab, ") +
                             "a carriage return, a line feed or a NUL character, which would "
                             "break the header line:\n  text: " +
                             Visible(text));
}

void AppendSamTag(std::string& line, std::string_view tag, std::string_view value)
{
    // Both checks run before the first append, so line is unchanged when one of them throws.
    CheckSamHeaderText(tag, "tag name '" + Visible(tag) + "'");
    CheckSamHeaderText(value, "value of " + std::string{tag});
    line += '\t';
    line += tag;
    line += ':';
    line += value;
}

std::string FormatSamTag(std::string_view tag, std::string_view value)
{
    std::string field;
    AppendSamTag(field, tag, value);
    return field;
}

}  // namespace BAM
}  // namespace Helvix
