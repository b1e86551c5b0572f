#pragma once

// Severity scale of log records, the optional header fields of a log line and
// the settings that shape every line of one logger.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Logging {

// A severity held as a plain integer, so that values outside the named range
// (which print as "OTHER") can still travel through the system unchanged.
class LogLevel
{
public:
    enum : std::int32_t
    {
        TRACE = 0,
        DEBUG = 1,
        VERBOSE = 2,
        INFO = 3,
        NOTICE = 4,
        WARN = 5,
        ERROR = 6,
        CRITICAL = 7,
        FATAL = 8
    };

    constexpr LogLevel(std::int32_t value) noexcept : value_{value} {}
    constexpr operator std::int32_t() const noexcept { return value_; }

    // "TRACE" ... "FATAL"; "OTHER" for any value outside 0..8.
    static std::string ToString(LogLevel level);

    // Exact names only (plus "WARNING" for WARN); no case folding, no
    // trimming. Throws std::invalid_argument for anything else.
    static LogLevel FromString(std::string_view text);

private:
    std::int32_t value_;
};

// Bits of LogConfig::fields, written in this order after the header.
enum LogField : std::int32_t
{
    TIMESTAMP = 1,
    LEVEL = 2,
    FUNCTION = 4,
    THREAD_ID = 8
};

struct LogConfig
{
    // The level has no sensible default: whoever builds a configuration
    // decides what the logger lets through.
    explicit LogConfig(LogLevel level_, std::string header_ = ">|> ",
                       std::string delimiter_ = " -|- ",
                       std::int32_t fields_ = TIMESTAMP | LEVEL | FUNCTION | THREAD_ID,
                       std::int32_t keyWidth_ = 0, bool alignLevel_ = false, bool append_ = false)
        : level{level_}
        , header{std::move(header_)}
        , delimiter{std::move(delimiter_)}
        , fields{fields_}
        , keyWidth{keyWidth_}
        , alignLevel{alignLevel_}
        , append{append_}
    {}

    LogLevel level;
    std::string header;
    std::string delimiter;
    std::int32_t fields;
    std::int32_t keyWidth;
    bool alignLevel;
    bool append;
};

}  // namespace Logging
}  // namespace Helvix
