#pragma once

// The version of the Helvix BAM flavour, the @HD tag hx: major.minor.revision.
// Headers older than Minimum are refused; a header without one is written
// with Current.

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

namespace Helvix {
namespace BAM {

class BamFormatVersion
{
public:
    static const BamFormatVersion Current;
    static const BamFormatVersion Minimum;

    constexpr BamFormatVersion() = default;
    constexpr BamFormatVersion(int32_t major, int32_t minor, int32_t revision)
        : major_{major}, minor_{minor}, revision_{revision}
    {}

    // "5", "5.1", "5.0.1" and "5.0.1.7" (further parts are ignored); each
    // part is read as std::stoi reads it. Throws std::runtime_error on an
    // empty text, a part without a number and on negative numbers.
    explicit BamFormatVersion(const std::string& text);

    int32_t Major() const { return major_; }
    int32_t Minor() const { return minor_; }
    int32_t Revision() const { return revision_; }

    std::string ToString() const;

    // Numbers compare as numbers: 10.0.0 is newer than 9.9.9.
    friend constexpr auto operator<=>(const BamFormatVersion&, const BamFormatVersion&) = default;

private:
    int32_t major_ = 0;
    int32_t minor_ = 0;
    int32_t revision_ = 0;
};

std::ostream& operator<<(std::ostream& out, const BamFormatVersion& version);

}  // namespace BAM
}  // namespace Helvix
