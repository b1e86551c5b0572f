/*
 * Parses a read name into its parts and prints an id back as text. Parsing works on local values
 * and checks them before it fills the fields. NameText decides the printing: when set, it is
 * printed alone, so later changes to the other fields of a parsed id do not show; when empty, the
 * text is put together from the parts.
 */
#include "ReadId.h"

#include <hxcopper/utility/StringUtils.h>

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace Data {

ReadId::ReadId(std::string movieName, std::uint64_t holeNumber)
    : MovieName{std::move(movieName)}, HoleNumber{holeNumber}
{}

ReadId::ReadId(std::string movieName, std::uint64_t holeNumber, const Interval& queryInterval)
    : MovieName{std::move(movieName)}, HoleNumber{holeNumber}, QueryInterval{queryInterval}
{}

// The pointer is dereferenced at once, so it must not be null; the text is copied, not shared.
ReadId::ReadId(const std::shared_ptr<std::string>& movieName, std::uint64_t holeNumber)
    : ReadId{*movieName, holeNumber}
{}

ReadId::ReadId(const std::shared_ptr<std::string>& movieName, std::uint64_t holeNumber,
               const Interval& queryInterval)
    : ReadId{*movieName, holeNumber, queryInterval}
{}

ReadId::ReadId(const std::string& name) : NameText{name}
{
    if (name.empty()) return;

    std::string movie;
    std::int32_t hole = -1;
    std::optional<Interval> range;
    const auto pieces = Utility::Split(name, '/');
    if (pieces.size() == 3 || pieces.size() == 4) {
        movie = pieces[0];
        hole = std::stoi(pieces[1]);
        // "movie/42/100_200" gives hole 42 and a range from 100 to 200. A fourth piece stays in
        // NameText but is not looked at.
        if (pieces[2] != "ccs") {
            const auto bounds = Utility::Split(pieces[2], '_');
            if (bounds.size() == 2) {
                const auto start = std::stoi(bounds[0]);
                const auto end = std::stoi(bounds[1]);
                range = Interval{start, end};
            }
        }
    }

    const std::string prefix{"[hxcopper] read name ERROR: "};
    if (movie.empty()) throw std::runtime_error{prefix + "movie name must not be empty"};
    if (hole < 0) throw std::runtime_error{prefix + "ZMW hole number must be a positive integer"};
    if (range && range->Start() < 0) {
        throw std::runtime_error{prefix + "query start must be a positive integer"};
    }
    if (range && range->End() < 0) {
        throw std::runtime_error{prefix + "query end must be a positive integer"};
    }
    MovieName = std::move(movie);
    // Negative numbers were refused above, so the conversion to unsigned keeps the value.
    HoleNumber = static_cast<std::uint64_t>(hole);
    QueryInterval = range;
}

std::string ReadId::ToString() const
{
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const ReadId& id)
{
    if (!id.NameText.empty()) {
        out << id.NameText;
    } else {
        // A default id has neither name text nor movie and prints as "/0".
        out << id.MovieName << '/' << id.HoleNumber;
    }
    // A parsed name already holds its range.
    if (id.NameText.empty() && id.QueryInterval) {
        out << '/' << id.QueryInterval->Start() << '_' << id.QueryInterval->End();
    }
    return out;
}

}  // namespace Data
}  // namespace Helvix
