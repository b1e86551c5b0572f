#pragma once

// Asynchronous logging.
//
// A log site writes one line through the current logger with the macros at
// the end of this header:
//
//     HX_LOG_WARN << "reference " << name << " has no annotation";
//
// Below the logger's level the statement costs one comparison: neither the
// line nor any of the streamed operands is evaluated. Otherwise a LogMessage
// formats the header (time stamp, level, ...) and the text on the calling
// thread and, at the end of the statement, hands the finished line to the
// Logger, whose writer thread writes it to every sink.
//
// HX_LOG(level) takes a LogLevel value, HX_LOG_TO(logger, level) logs through
// a given logger instead of Logger::Current().

#include <hxcopper/logging/LogLevel.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Helvix {
namespace Logging {

// One line under construction or waiting in a logger's queue. It has one
// owner at a time: the LogMessage, then the queue.
struct LogRecord
{
    explicit LogRecord(LogLevel level_) : level{level_} {}

    LogLevel level;
    std::ostringstream stream;
};

class Logger
{
public:
    Logger(std::ostream& out, const LogConfig& config);
    Logger(std::ostream& out, LogLevel level);
    Logger(const std::vector<std::filesystem::path>& filenames, const LogConfig& config);
    Logger(const std::vector<std::filesystem::path>& filenames, LogLevel level);
    Logger(const std::filesystem::path& filename, const LogConfig& config);
    Logger(const std::filesystem::path& filename, LogLevel level);

    Logger(const Logger&) = delete;
    Logger(Logger&&) = delete;
    Logger& operator=(const Logger&) = delete;
    Logger& operator=(Logger&&) = delete;

    // Writes every line handed over so far, then joins the writer.
    ~Logger();

    bool Accepts(LogLevel level) const noexcept { return level >= config_.level; }

    // Queues a finished line; the writer thread writes it later.
    Logger& Handle(std::unique_ptr<LogRecord>&& record);

    LogLevel Level() const noexcept { return config_.level; }
    std::int32_t KeyWidth() const noexcept { return config_.keyWidth; }
    bool AlignLevel() const noexcept { return config_.alignLevel; }
    const LogConfig& Config() const noexcept { return config_; }

    // Given a logger, installs it as the process-wide current one (without
    // owning it). Given none, returns the current logger, installing the
    // default logger first when none is installed.
    static Logger& Current(Logger* logger = nullptr)
    {
        // Inline fast path: a log site below the level pays one load and
        // one comparison.
        if (!logger) {
            if (Logger* current = current_.load(std::memory_order_acquire)) return *current;
        }
        return InstallCurrent(logger);
    }

    // The process-owned logger on standard error at level INFO, created on
    // first use. Given a logger, takes ownership of it as the new default;
    // the previous default writes its queued lines and is destroyed.
    static Logger& Default(std::unique_ptr<Logger> logger = nullptr);

private:
    static Logger& InstallCurrent(Logger* logger);

    // The installed logger; atomic so that a late reader never sees a torn
    // value, at the price of a plain load on the read path.
    inline static std::atomic<Logger*> current_{nullptr};

    void OpenFiles(const std::vector<std::filesystem::path>& filenames);
    void MessageWriter();
    // One line to every sink. A log file that cannot take it (a full disk,
    // /dev/full) is named once on standard error with the reason: the log
    // was asked for, and would end there without a word. The run goes on,
    // and its status stays its own: its outputs are whole.
    // A line at ERROR or above that some log file could not take goes to
    // standard error as well: a run's own failure is never told nowhere.
    void Write(std::string_view text, LogLevel level);

    std::vector<std::ofstream> files_;
    // Fixed before the writer starts, then read only by the writer.
    std::vector<std::ostream*> sinks_;
    // The names of files_, as given; read only by the writer.
    std::vector<std::string> fileNames_;
    // Which of files_ failed, and was named; touched only by the writer.
    std::vector<bool> fileLost_;
    const LogConfig config_;

    // Guards queue_.
    std::mutex mutex_;
    std::condition_variable queueCondition_;
    // A null entry is the end marker that stops the writer.
    std::deque<std::unique_ptr<LogRecord>> queue_;
    std::atomic<bool> accepting_{true};
    std::thread writer_;
};

LogLevel CurrentLogLevel();
std::int32_t CurrentKeyWidth();
bool CurrentAlignLevel();

// Writes the time stamp field of a log line: UTC "YYYYMMDD HH:MM:SS.mmm".
void WriteLogTimestamp(std::ostream& out, std::int64_t nanosecondsSinceEpoch);

// One log statement. Used on the thread that creates it, for one statement.
class LogMessage
{
public:
    LogMessage(const char* file, const char* function, unsigned int line, LogLevel level,
               Logger& logger);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage(LogMessage&&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;
    LogMessage& operator=(LogMessage&&) = delete;

    // The text stream of the line, or null when the logger rejected the
    // level; write to it only when present.
    std::ostream* Stream() noexcept { return record_ ? &record_->stream : nullptr; }

    template <typename T>
    LogMessage& operator<<(const T& value)
    {
        if (record_) record_->stream << value;
        return *this;
    }

    LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        if (record_) record_->stream << manipulator;
        return *this;
    }

    LogMessage& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        if (record_) record_->stream << manipulator;
        return *this;
    }

private:
    std::unique_ptr<LogRecord> record_;
    Logger& logger_;
};

// Turns a log statement into a void expression; see HX_LOG_TO.
struct LogStatementEnd
{
    void operator&(const LogMessage&) const noexcept {}
};

// Logs "key : value" through the current logger, the key padded so that the
// values of consecutive lines line up (see LogConfig::keyWidth).
void LogKeyValue(const char* file, const char* function, unsigned int line, std::string_view key,
                 LogLevel level, std::string_view value);

}  // namespace Logging
}  // namespace Helvix

// The conditional expression (rather than an if statement) keeps the macro a
// single expression, safe inside an unbraced if/else of the caller.
#define HX_LOG_TO(logger, level)                 \
    !(logger).Accepts(level)                     \
        ? (void)0                                \
        : ::Helvix::Logging::LogStatementEnd{} & \
              ::Helvix::Logging::LogMessage(__FILE__, __func__, __LINE__, (level), (logger))

#define HX_LOG(level) HX_LOG_TO(::Helvix::Logging::Logger::Current(), level)

#define HX_LOG_TRACE HX_LOG(::Helvix::Logging::LogLevel::TRACE)
#define HX_LOG_DEBUG HX_LOG(::Helvix::Logging::LogLevel::DEBUG)
#define HX_LOG_VERBOSE HX_LOG(::Helvix::Logging::LogLevel::VERBOSE)
#define HX_LOG_INFO HX_LOG(::Helvix::Logging::LogLevel::INFO)
#define HX_LOG_NOTICE HX_LOG(::Helvix::Logging::LogLevel::NOTICE)
#define HX_LOG_WARN HX_LOG(::Helvix::Logging::LogLevel::WARN)
#define HX_LOG_ERROR HX_LOG(::Helvix::Logging::LogLevel::ERROR)
#define HX_LOG_CRITICAL HX_LOG(::Helvix::Logging::LogLevel::CRITICAL)
#define HX_LOG_FATAL HX_LOG(::Helvix::Logging::LogLevel::FATAL)
