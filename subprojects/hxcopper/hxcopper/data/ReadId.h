#pragma once

// The structured name of a read: "movie/zmw/qs_qe" for a read with its query
// range, "movie/zmw/ccs" for a consensus read. A name read from text prints
// back exactly as it was given; one built from parts prints as
// "movie/zmw" with "/qs_qe" when it has a range.

#include <hxcopper/data/Interval.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace Helvix {
namespace Data {

class ReadId
{
public:
    ReadId() = default;
    // Taken as given, unchecked.
    ReadId(std::string movieName, std::uint64_t holeNumber);
    ReadId(std::string movieName, std::uint64_t holeNumber, const Interval& queryInterval);
    ReadId(const std::shared_ptr<std::string>& movieName, std::uint64_t holeNumber);
    ReadId(const std::shared_ptr<std::string>& movieName, std::uint64_t holeNumber,
           const Interval& queryInterval);

    // Parses and checks a name. The empty text gives an empty id. Throws
    // std::runtime_error "[hxcopper] read name ERROR: ..." for a name without
    // a movie (anything but 3 or 4 "/"-pieces), or a negative hole number or
    // query bound; std::invalid_argument or std::out_of_range from std::stoi
    // for a number that does not read. A last piece other than "ccs" that is
    // not two "_"-pieces is no query range, and no error.
    explicit ReadId(const std::string& name);

    std::string MovieName;
    std::uint64_t HoleNumber = 0;
    std::optional<Interval> QueryInterval;
    std::string NameText;

    std::string ToString() const;
};

std::ostream& operator<<(std::ostream& out, const ReadId& id);

}  // namespace Data
}  // namespace Helvix
