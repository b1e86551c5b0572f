#pragma once

// A number conversion that failed, saying where its text came from. The
// conversions themselves (TextParsing.h, the standard std::stoi family)
// throw std::invalid_argument or std::out_of_range with nothing but their
// own name ("stoi", "stoll", "stod"), which tells a user neither which
// option nor which file, line and column held the text. Whoever converts a
// text it took from an option or a table cell calls RethrowConversionError
// from the catch block; a reader that knows the file and line adds them on
// the way out with SetPlace and rethrows the same object. The message ends
// with the conversion's reason, a library function's name put in words
// (ConversionReason):
//
//   invalid value 'abc' for option 'window': not a number (allowed: a whole number)
//   invalid value 'NA' in column 'length' (file 'run_classification.txt', line 3): not a number
//
// The error is still of the standard kind, so code that catches
// std::invalid_argument or std::out_of_range (or std::logic_error) goes on
// catching it.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Utility {

// Where the text came from; every part is optional (empty, or line 0).
struct TextOrigin
{
    std::string option;
    std::string column;
    std::string file;
    int64_t line = 0;
    // What the value may be ("a whole number"), said after the reason.
    std::string allowed;
};

// An option value's origin: the option's name as the user typed it.
inline TextOrigin OptionOrigin(std::string option, std::string allowed = {})
{
    return {std::move(option), {}, {}, 0, std::move(allowed)};
}

// A table cell's origin; the file and line may be added later (SetPlace).
inline TextOrigin CellOrigin(std::string column, std::string file = {}, int64_t line = 0)
{
    return {{}, std::move(column), std::move(file), line, {}};
}

// The reason a failed conversion gives a user: the standard conversions
// name only themselves ("stoi", "stoull"), which says nothing to whoever
// typed the value, so their texts become "not a number" or, for
// std::out_of_range, "out of range"; any other text stays as it is.
std::string ConversionReason(const std::exception& error);

// The part shared by both kinds: the origin and the message made from it.
class ConversionContext
{
public:
    virtual ~ConversionContext() = default;

    const std::string& Value() const { return value_; }
    const TextOrigin& Origin() const { return origin_; }

    // The file and line of a table cell, added by the reader that knows them.
    void SetPlace(std::string file, int64_t line);

protected:
    ConversionContext(std::string reason, std::string value, TextOrigin origin);

    ConversionContext(const ConversionContext&) = default;
    ConversionContext& operator=(const ConversionContext&) = default;

    const std::string& Message() const { return message_; }

private:
    void Compose();

    std::string reason_;
    std::string value_;
    TextOrigin origin_;
    std::string message_;
};

// Kind is std::invalid_argument, std::out_of_range or, for the framework's
// own conversion texts (an empty value, an unknown suffix), std::runtime_error.
template <typename Kind>
class ConversionError : public Kind, public ConversionContext
{
public:
    ConversionError(const Kind& original, std::string value, TextOrigin origin)
        : Kind{original}
        , ConversionContext{ConversionReason(original), std::move(value), std::move(origin)}
    {}

    const char* what() const noexcept override { return Message().c_str(); }
};

// Call only from inside a catch block. A caught std::invalid_argument,
// std::out_of_range or std::runtime_error is thrown again as a
// ConversionError of the same kind
// naming the value and its origin; one that is already a ConversionError
// gains the parts of the origin it lacked. Anything else is rethrown as it
// is.
[[noreturn]] void RethrowConversionError(std::string_view value, TextOrigin origin);

}  // namespace Utility
}  // namespace Helvix
