#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/Warnings.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace Helvix {
namespace Logging {
namespace {

// The process-owned default logger; the mutex guards its creation and
// replacement.
struct DefaultLoggerHolder
{
    std::mutex mutex;
    std::unique_ptr<Logger> logger;
};

DefaultLoggerHolder& DefaultHolder()
{
    static DefaultLoggerHolder holder;
    return holder;
}

std::vector<std::filesystem::path> OneFile(const std::filesystem::path& filename)
{
    return std::vector<std::filesystem::path>{filename};
}

void LogWarning(std::string_view text) { HX_LOG_WARN << text; }

// The areas below this one warn through the current logger too.
[[maybe_unused]] const bool WarningsLogged = (Utility::SetWarningSink(&LogWarning), true);

}  // namespace

Logger::Logger(std::ostream& out, const LogConfig& config) : config_{config}
{
    sinks_.push_back(&out);
    writer_ = std::thread{&Logger::MessageWriter, this};
}

Logger::Logger(std::ostream& out, LogLevel level) : Logger{out, LogConfig{level}} {}

Logger::Logger(const std::vector<std::filesystem::path>& filenames, const LogConfig& config)
    : config_{config}
{
    // Opening every file before the writer starts means a failure leaves no
    // thread behind to stop.
    OpenFiles(filenames);
    writer_ = std::thread{&Logger::MessageWriter, this};
}

Logger::Logger(const std::vector<std::filesystem::path>& filenames, LogLevel level)
    : Logger{filenames, LogConfig{level}}
{}

Logger::Logger(const std::filesystem::path& filename, const LogConfig& config)
    : Logger{OneFile(filename), config}
{}

Logger::Logger(const std::filesystem::path& filename, LogLevel level)
    : Logger{OneFile(filename), LogConfig{level}}
{}

void Logger::OpenFiles(const std::vector<std::filesystem::path>& filenames)
{
    if (filenames.empty()) {
        throw std::runtime_error{"[hxcopper] logging ERROR: empty file list provided"};
    }
    // Every name before any file is opened (and truncated): a log taken for
    // the lock file of runs publishing into its folder, by its name or
    // through a link, would be removed by them, and so would the run's own
    // log.
    for (const auto& filename : filenames) {
        if (Utility::FolderLocks::LeadsToLockFileName(filename.string())) {
            throw std::runtime_error{"[hxcopper] logging ERROR: log file " +
                                     Utility::Quoted(filename.string()) + " has " +
                                     Utility::FolderLocks::ReservedNameText(filename.string())};
        }
    }
    // Sinks point into files_, so it must never reallocate.
    files_.reserve(filenames.size());
    sinks_.reserve(filenames.size());
    const auto mode =
        config_.append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc;
    for (const auto& filename : filenames) {
        if (filename.empty()) {
            throw std::runtime_error{"[hxcopper] logging ERROR: empty filename provided"};
        }
        errno = 0;
        auto& file = files_.emplace_back(filename, mode);
        // A log that silently goes nowhere hides exactly the lines someone
        // will need, so an unusable file stops the run at once.
        if (!file) {
            std::string message{"[hxcopper] logging ERROR: could not open log file " +
                                Utility::Quoted(filename.string())};
            if (errno != 0) message += ": " + Utility::ErrnoText(errno);
            throw std::runtime_error{message};
        }
        sinks_.push_back(&file);
        fileNames_.push_back(filename.string());
    }
    fileLost_.assign(files_.size(), false);
}

Logger::~Logger()
{
    // Never leave the process-wide logger pointing at a destroyed one; the
    // next log site falls back to the default logger.
    Logger* self = this;
    current_.compare_exchange_strong(self, nullptr);

    if (!writer_.joinable()) return;
    accepting_.store(false);
    {
        std::lock_guard lock{mutex_};
        queue_.push_back(nullptr);
    }
    queueCondition_.notify_all();
    // The writer returns only after the end marker, so every line queued
    // before it has been written once the join returns.
    writer_.join();
}

Logger& Logger::Handle(std::unique_ptr<LogRecord>&& record)
{
    if (!accepting_.load(std::memory_order_relaxed)) {
        throw std::runtime_error{"this logger is dead!"};
    }
    {
        std::lock_guard lock{mutex_};
        queue_.push_back(std::move(record));
    }
    queueCondition_.notify_all();
    return *this;
}

void Logger::MessageWriter()
{
    // The writer takes everything queued at once: one lock per batch instead
    // of one per line keeps the producers from queueing behind it. Lines
    // are still written in queue order, each flushed before the next.
    std::deque<std::unique_ptr<LogRecord>> batch;
    bool stop = false;
    while (!stop) {
        {
            std::unique_lock lock{mutex_};
            queueCondition_.wait(lock, [this] { return !queue_.empty(); });
            batch.swap(queue_);
        }
        for (auto& record : batch) {
            if (!record) {
                stop = true;
                break;
            }
            if (Accepts(record->level)) Write(record->stream.view(), record->level);
            record.reset();
        }
        batch.clear();
    }
}

void Logger::Write(std::string_view text, LogLevel level)
{
    bool lost = false;
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        std::ostream& sink = *sinks_[i];
        errno = 0;
        sink.write(text.data(), static_cast<std::streamsize>(text.size()));
        sink.put('\n');
        sink.flush();
        if (!sink && i < fileLost_.size()) lost = true;
        if (sink || i >= fileLost_.size() || fileLost_[i]) continue;
        // The stream keeps no reason: the errno of the write that failed.
        const int error = errno;
        fileLost_[i] = true;
        std::string message = "could not write log file " + Utility::Quoted(fileNames_[i]);
        if (error != 0) message += ": " + Utility::ErrnoText(error);
        std::cerr << message + "; its later lines are lost\n" << std::flush;
    }
    // The run's own error, say, on a full disk (--log-file /dev/full): told
    // where it can still be read.
    if (lost && level >= LogLevel::ERROR) std::cerr << std::string{text} + "\n" << std::flush;
}

Logger& Logger::InstallCurrent(Logger* logger)
{
    if (logger) {
        current_.store(logger, std::memory_order_release);
        return *logger;
    }
    if (Logger* current = current_.load(std::memory_order_acquire)) return *current;
    Logger& fallback = Default();
    Logger* expected = nullptr;
    if (current_.compare_exchange_strong(expected, &fallback)) return fallback;
    return *expected;
}

Logger& Logger::Default(std::unique_ptr<Logger> logger)
{
    auto& holder = DefaultHolder();
    std::unique_ptr<Logger> previous;
    Logger* result = nullptr;
    {
        std::lock_guard lock{holder.mutex};
        if (logger) {
            previous = std::move(holder.logger);
            holder.logger = std::move(logger);
            // Whoever logged through the old default now reaches the new one.
            Logger* old = previous.get();
            if (old) current_.compare_exchange_strong(old, holder.logger.get());
        } else if (!holder.logger) {
            holder.logger = std::make_unique<Logger>(std::cerr, LogLevel{LogLevel::INFO});
        }
        result = holder.logger.get();
    }
    // Drained outside the lock: the old default may still have lines queued.
    previous.reset();
    return *result;
}

LogLevel CurrentLogLevel() { return Logger::Current().Level(); }
std::int32_t CurrentKeyWidth() { return Logger::Current().KeyWidth(); }
bool CurrentAlignLevel() { return Logger::Current().AlignLevel(); }

void WriteLogTimestamp(std::ostream& out, std::int64_t nanosecondsSinceEpoch)
{
    constexpr std::int64_t NanosPerSecond = 1'000'000'000;
    const std::time_t seconds = static_cast<std::time_t>(nanosecondsSinceEpoch / NanosPerSecond);
    const std::int64_t millis = (nanosecondsSinceEpoch % NanosPerSecond) / 1'000'000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%Y%m%d %T.", &utc);
    out.write(buffer, static_cast<std::streamsize>(length));
    const char digits[3] = {static_cast<char>('0' + millis / 100),
                            static_cast<char>('0' + (millis / 10) % 10),
                            static_cast<char>('0' + millis % 10)};
    out.write(digits, 3);
}

LogMessage::LogMessage(const char* /*file*/, const char* function, unsigned int /*line*/,
                       LogLevel level, Logger& logger)
    : logger_{logger}
{
    if (!logger.Accepts(level)) return;

    record_ = std::make_unique<LogRecord>(level);
    std::ostream& out = record_->stream;
    const LogConfig& config = logger.Config();
    out << config.header;
    if (config.fields & TIMESTAMP) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        WriteLogTimestamp(out, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        out << config.delimiter;
    }
    if (config.fields & LEVEL) {
        const std::string name = LogLevel::ToString(level);
        out << name;
        if (config.alignLevel && name.size() < 8) out << std::string(8 - name.size(), ' ');
        out << config.delimiter;
    }
    if (config.fields & FUNCTION) out << function << config.delimiter;
    if (config.fields & THREAD_ID) {
        out << std::hex << std::showbase << std::this_thread::get_id() << std::dec
            << std::noshowbase << "||" << config.delimiter;
    }
}

LogMessage::~LogMessage()
{
    if (!record_) return;
    try {
        logger_.Handle(std::move(record_));
    } catch (...) {
        // The logger is already shutting down; standard error is the last
        // place where the line can still be seen.
        if (record_) std::cerr << record_->stream.view() << '\n';
    }
}

void LogKeyValue(const char* file, const char* function, unsigned int line, std::string_view key,
                 LogLevel level, std::string_view value)
{
    Logger& logger = Logger::Current();
    if (!logger.Accepts(level)) return;

    // Without level padding the level name itself takes up part of the key
    // column.
    std::int64_t width = logger.KeyWidth();
    if (!logger.AlignLevel()) width -= static_cast<std::int64_t>(LogLevel::ToString(level).size());

    LogMessage message{file, function, line, level, logger};
    std::ostream* out = message.Stream();
    if (!out) return;
    *out << key;
    if (value.empty()) return;
    if (width > static_cast<std::int64_t>(key.size())) {
        *out << std::string(static_cast<std::size_t>(width) - key.size(), ' ');
    }
    *out << " : " << value;
}

}  // namespace Logging
}  // namespace Helvix
