#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/utility/StringUtils.h>

#include <array>
#include <stdexcept>

namespace Helvix {
namespace Logging {
namespace {

constexpr std::array<std::string_view, 9> LevelNames{"TRACE", "DEBUG", "VERBOSE",  "INFO", "NOTICE",
                                                     "WARN",  "ERROR", "CRITICAL", "FATAL"};

}  // namespace

std::string LogLevel::ToString(LogLevel level)
{
    const std::int32_t value = level;
    if (value < 0 || value >= static_cast<std::int32_t>(LevelNames.size())) return "OTHER";
    return std::string{LevelNames[static_cast<std::size_t>(value)]};
}

LogLevel LogLevel::FromString(std::string_view text)
{
    for (std::size_t i = 0; i < LevelNames.size(); ++i) {
        if (text == LevelNames[i]) return LogLevel{static_cast<std::int32_t>(i)};
    }
    if (text == "WARNING") return LogLevel{WARN};
    // Names are matched exactly; the lower-case "warn" people type first is
    // the usual miss, so the message shows how they are written.
    throw std::invalid_argument{"[hxcopper] logging ERROR: invalid log level '" +
                                Utility::VisibleText(text) +
                                "' (choices: TRACE, DEBUG, INFO, WARN, FATAL, in upper case)"};
}

}  // namespace Logging
}  // namespace Helvix
