#pragma once

// Machine-readable records of fatal failures for the workflow manager that
// runs the tools: AlarmException (what the tools throw) and Alarm (what the
// run frame writes to the alarms file as a JSON array).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

enum class AlarmKind : std::int32_t
{
    BarcodeError = 0,
    ChemistryModelError = 1,
    CommandLineArgsError = 2,
    FileFormatError = 3,
    FileNotFoundError = 4
};

// "BarcodeError" ... "FileNotFoundError"; empty for any other value.
std::string AlarmKindName(AlarmKind kind);

// Deliberately not derived from std::exception: handlers for standard
// exceptions must not swallow a tool's fatal alarm. Raised with RaiseAlarm
// below, which records where.
class AlarmException
{
public:
    // A fatal alarm raised at the place given: its file, its line and the
    // bare name of its function (as __func__ gives it), for the log.
    AlarmException(AlarmKind kind, std::string message, const std::source_location& where);
    AlarmException(std::string sourceFilename, std::string functionName, int lineNumber,
                   AlarmKind kind, std::string message, std::string severity = "FATAL",
                   std::string info = {}, std::string exception = {});
    AlarmException(std::string sourceFilename, std::string functionName, int lineNumber,
                   std::string name, std::string message, std::string severity = "FATAL",
                   std::string info = {}, std::string exception = {});

    const std::string& SourceFilename() const noexcept { return sourceFilename_; }
    const std::string& FunctionName() const noexcept { return functionName_; }
    int LineNumber() const noexcept { return lineNumber_; }
    const std::string& Name() const noexcept { return name_; }
    const std::string& Message() const noexcept { return message_; }
    const std::string& Severity() const noexcept { return severity_; }
    const std::string& Info() const noexcept { return info_; }
    const std::string& Exception() const noexcept { return exception_; }

private:
    std::string sourceFilename_;
    std::string functionName_;
    std::int32_t lineNumber_;
    std::string name_;
    std::string message_;
    std::string severity_;
    std::string info_;
    std::string exception_;
};

// Throws a fatal AlarmException that carries the place it is raised at:
//
//     Utility::RaiseAlarm(AlarmKind::FileNotFoundError, "Missing input file: " + name);
//
// A helper that raises for its callers takes the place as a defaulted
// argument of its own and hands it on, so that the alarm names the caller.
[[noreturn]] void RaiseAlarm(AlarmKind kind, std::string message,
                             const std::source_location& where = std::source_location::current());

// The function's bare name out of the compiler's signature text of a
// std::source_location ("ns::Type ns::Class::Load(const std::string&)" gives
// "Load"), which is what __func__ says.
std::string BareFunctionName(std::string_view signature);

class Alarm
{
public:
    Alarm(std::string name, std::string message, std::string severity, std::string info,
          std::string exception);
    Alarm(std::string name, std::string message);
    explicit Alarm(const AlarmException& exception);

    std::string Exception() const { return exception_; }
    std::string Id() const { return id_; }
    std::string Info() const { return info_; }
    std::string Message() const { return message_; }
    std::string Name() const { return name_; }
    std::string Owner() const { return owner_; }
    std::string Severity() const { return severity_; }

    void SetException(std::string value) { exception_ = std::move(value); }
    void SetId(std::string value) { id_ = std::move(value); }
    void SetInfo(std::string value) { info_ = std::move(value); }
    void SetMessage(std::string value) { message_ = std::move(value); }
    void SetName(std::string value) { name_ = std::move(value); }
    void SetOwner(std::string value) { owner_ = std::move(value); }
    void SetSeverity(std::string value) { severity_ = std::move(value); }

    // "exception", "id", "message", "name", "owner", "severity"; the info
    // text is not part of it.
    nlohmann::json ToJson() const;

    void Print(std::ostream& out) const;
    // Written atomically (publication/AlarmFiles.cpp, beside the writers).
    void Print(const std::filesystem::path& filename) const;

private:
    std::string message_;
    std::string name_;
    std::string exception_;
    std::string info_;
    std::string severity_;
    std::string owner_;
    std::string id_;
};

std::ostream& operator<<(std::ostream& out, const Alarm& alarm);

// Writes the alarms as one JSON array and a newline; an alarm without owner
// gets the given owner when that is not empty.
void WriteAlarms(std::ostream& out, const std::vector<Alarm>& alarms, const std::string& owner);
void WriteAlarms(const std::filesystem::path& filename, const std::vector<Alarm>& alarms,
                 const std::string& owner);

// The JSON text of the alarms file, as WriteAlarms writes it.
std::string SerializeAlarms(const std::vector<Alarm>& alarms, const std::string& owner);

}  // namespace Utility
}  // namespace Helvix
