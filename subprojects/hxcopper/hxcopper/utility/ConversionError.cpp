/*
 * Explains why a piece of text could not be converted and where it came from.
 * RethrowConversionError, called from inside a catch block, replaces a standard exception with a
 * ConversionError of the same kind that holds the value and its origin. ConversionContext keeps
 * those parts and composes the message from them again whenever the place changes.
 */
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace Helvix {
namespace Utility {

std::string ConversionReason(const std::exception& error)
{
    static constexpr std::array<std::string_view, 8> kLibraryNames{
        "stoi", "stol", "stoll", "stoul", "stoull", "stof", "stod", "stold"};
    const std::string_view text = error.what();
    if (std::find(kLibraryNames.begin(), kLibraryNames.end(), text) == kLibraryNames.end())
        return std::string{text};
    // The library's text is just the function's name, so the exception's type is what tells the
    // two reasons apart.
    return dynamic_cast<const std::out_of_range*>(&error) ? "out of range" : "not a number";
}

ConversionContext::ConversionContext(std::string reason, std::string value, TextOrigin origin)
    : reason_{std::move(reason)}, value_{std::move(value)}, origin_{std::move(origin)}
{
    Compose();
}

void ConversionContext::SetPlace(std::string file, int64_t line)
{
    origin_.file = std::move(file);
    origin_.line = line;
    Compose();
}

void ConversionContext::Compose()
{
    // Starts the message afresh, so that composing again after SetPlace repeats nothing.
    message_ = "invalid value " + Quoted(value_);
    // An option, a column and a file name are outside text as much as the
    // value.
    if (!origin_.option.empty()) message_ += " for option " + Quoted(origin_.option);
    if (!origin_.column.empty()) message_ += " in column " + Quoted(origin_.column);
    if (!origin_.file.empty()) {
        message_ += " (file " + Quoted(origin_.file);
        // A line of 0 or less means that no line is known.
        if (origin_.line > 0) message_ += ", line " + std::to_string(origin_.line);
        message_ += ")";
    }
    message_ += ": " + reason_;
    if (!origin_.allowed.empty()) message_ += " (allowed: " + origin_.allowed + ")";
}

void RethrowConversionError(std::string_view value, TextOrigin origin)
{
    // The bare throw raises the exception being handled so that its type can be sorted out below;
    // with none active it would end the process. Types not listed pass through unchanged.
    try {
        throw;
    } catch (ConversionContext& known) {
        // A conversion further down named the value already; only the
        // parts it could not know are added.
        if (known.Origin().file.empty() && !origin.file.empty())
            known.SetPlace(std::move(origin.file), origin.line);
        throw;
    } catch (const std::invalid_argument& error) {
        throw ConversionError<std::invalid_argument>{error, std::string{value}, std::move(origin)};
    } catch (const std::out_of_range& error) {
        throw ConversionError<std::out_of_range>{error, std::string{value}, std::move(origin)};
    } catch (const std::runtime_error& error) {
        throw ConversionError<std::runtime_error>{error, std::string{value}, std::move(origin)};
    }
}

}  // namespace Utility
}  // namespace Helvix
