/*
 * Remembers the first line of each key and keeps details of the first repeat alone, for one short
 * message.
 */
#include "io/RepeatedIds.h"

#include <hxcopper/utility/StringUtils.h>

#include <utility>

namespace Helvix {
namespace Transcript {

void RepeatedIds::Note(std::string key, std::string_view shown, int64_t line)
{
    const auto [at, added] = lines_.try_emplace(std::move(key), line);
    if (added) return;
    if (count_++ > 0) return;
    first_ = shown;
    firstLine_ = at->second;
    repeatLine_ = line;
}

std::string RepeatedIds::First() const
{
    if (count_ == 0) return {};
    std::string text = Utility::Quoted(first_);
    text += firstLine_ == repeatLine_
                ? " twice on line " + std::to_string(firstLine_)
                : " on lines " + std::to_string(firstLine_) + " and " + std::to_string(repeatLine_);
    if (count_ > 1) text += ", and " + std::to_string(count_ - 1) + " more repeat(s)";
    return text;
}

}  // namespace Transcript
}  // namespace Helvix
