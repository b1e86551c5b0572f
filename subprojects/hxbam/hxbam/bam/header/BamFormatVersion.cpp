/*
 * Parses, checks and prints dotted version numbers, and defines the two fixed versions that the
 * header code compares with or writes.
 */
#include <hxbam/bam/header/BamFormatVersion.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <exception>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace BAM {

// Both constants are built by a constexpr constructor from literals, so they are ready before any
// dynamic initialization runs.
const BamFormatVersion BamFormatVersion::Current{5, 0, 0};
const BamFormatVersion BamFormatVersion::Minimum{3, 0, 1};

BamFormatVersion::BamFormatVersion(const std::string& text)
{
    try {
        const std::vector<std::string> parts = Utility::Split(text, '.');
        if (parts.empty())
            throw std::runtime_error{"[hxbam] version string parsing ERROR: empty string"};
        // Parts that are not given keep their 0: "5.1" becomes 5.1.0.
        major_ = Utility::ToInt32(parts[0]);
        if (parts.size() > 1) minor_ = Utility::ToInt32(parts[1]);
        if (parts.size() > 2) revision_ = Utility::ToInt32(parts[2]);
    } catch (const std::exception& e) {
        // Also catches the empty-string error thrown above, so every parsing failure names the
        // whole version text.
        throw std::runtime_error{
            "[hxbam] version string parsing ERROR: failed to parse:\n  version: " + text +
            "\n  reason: " + Utility::ConversionReason(e)};
    }
    // Stands outside the try block, so this error reaches the caller in its own words.
    if (major_ < 0 || minor_ < 0 || revision_ < 0)
        throw std::runtime_error{"[hxbam] version string ERROR: cannot contain negative numbers"};
}

std::string BamFormatVersion::ToString() const
{
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(revision_);
}

std::ostream& operator<<(std::ostream& out, const BamFormatVersion& version)
{
    return out << version.ToString();
}

}  // namespace BAM
}  // namespace Helvix
