/*
 * Carries a fatal failure from the place it is raised to the JSON text that records it. RaiseAlarm
 * throws an AlarmException holding the kind's name, the message and the place; an Alarm built from
 * that exception copies its texts and adds a fresh id. SerializeAlarms joins alarms into one array
 * and fills in a missing owner. The source file, function and line stay with the exception and do
 * not reach the JSON.
 */
#include <hxcopper/utility/Alarm.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// One generator (and one open random device) for every alarm of the process.
std::string NewAlarmId()
{
    static std::mutex mutex;
    // The generator may not be used by two threads at once. The lock is taken before its
    // definition is reached, so its construction is covered too.
    std::lock_guard lock{mutex};
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Invalid UTF-8 in a message is replaced rather than refused: the alarm is
// written while the run is failing, and a failed serialisation would leave
// an empty alarms file behind.
std::string Serialize(const nlohmann::json& value)
{
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string AlarmKindName(AlarmKind kind)
{
    // A kind added to AlarmKind needs a case here, or its alarms go out with an empty name.
    switch (kind) {
        case AlarmKind::BarcodeError:
            return "BarcodeError";
        case AlarmKind::ChemistryModelError:
            return "ChemistryModelError";
        case AlarmKind::CommandLineArgsError:
            return "CommandLineArgsError";
        case AlarmKind::FileFormatError:
            return "FileFormatError";
        case AlarmKind::FileNotFoundError:
            return "FileNotFoundError";
    }
    return {};
}

AlarmException::AlarmException(std::string sourceFilename, std::string functionName, int lineNumber,
                               AlarmKind kind, std::string message, std::string severity,
                               std::string info, std::string exception)
    : AlarmException{std::move(sourceFilename), std::move(functionName), lineNumber,
                     AlarmKindName(kind),       std::move(message),      std::move(severity),
                     std::move(info),           std::move(exception)}
{}

AlarmException::AlarmException(std::string sourceFilename, std::string functionName, int lineNumber,
                               std::string name, std::string message, std::string severity,
                               std::string info, std::string exception)
    : sourceFilename_{std::move(sourceFilename)}
    , functionName_{std::move(functionName)}
    , lineNumber_{lineNumber}
    , name_{std::move(name)}
    , message_{std::move(message)}
    , severity_{std::move(severity)}
    , info_{std::move(info)}
    , exception_{std::move(exception)}
{}

// Leaves the remaining arguments to their defaults, so the severity is "FATAL"; an Alarm made from
// just a name and a message gets "ERROR" instead.
AlarmException::AlarmException(AlarmKind kind, std::string message,
                               const std::source_location& where)
    : AlarmException{where.file_name(), BareFunctionName(where.function_name()),
                     static_cast<int>(where.line()), kind, std::move(message)}
{}

void RaiseAlarm(AlarmKind kind, std::string message, const std::source_location& where)
{
    throw AlarmException{kind, std::move(message), where};
}

std::string BareFunctionName(std::string_view signature)
{
    // The parameter list is the first "(" outside template arguments; the
    // name is what stands before it after the last scope or blank. Template
    // arguments of the return type may hold "(" (std::function<void(int)>).
    int depth = 0;
    // Stays npos when there is no parameter list, and the whole text is then searched for the
    // name.
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') ++depth;
        // An unmatched ">", as in "operator->()", must not push the depth below 0, or the "("
        // after it would be missed.
        if (c == '>' && depth > 0) --depth;
        if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    const std::string_view head = signature.substr(0, open);
    const std::size_t scope = head.rfind("::");
    const std::size_t blank = head.rfind(' ');
    // The later of the two separators wins. In "std::string Make(int)" the blank comes after the
    // last "::", giving "Make"; in "void ns::A::Run()" the scope comes last, giving "Run".
    std::size_t start = 0;
    if (scope != std::string_view::npos) start = scope + 2;
    if (blank != std::string_view::npos && blank + 1 > start) start = blank + 1;
    return std::string{head.substr(start)};
}

// The owner stays empty until SetOwner is called; every constructor ends up here, so each new
// alarm gets its own id.
Alarm::Alarm(std::string name, std::string message, std::string severity, std::string info,
             std::string exception)
    : message_{std::move(message)}
    , name_{std::move(name)}
    , exception_{std::move(exception)}
    , info_{std::move(info)}
    , severity_{std::move(severity)}
    , id_{NewAlarmId()}
{}

Alarm::Alarm(std::string name, std::string message)
    : Alarm{std::move(name), std::move(message), "ERROR", {}, {}}
{}

Alarm::Alarm(const AlarmException& exception)
    : Alarm{exception.Name(), exception.Message(), exception.Severity(), exception.Info(),
            exception.Exception()}
{}

// The JSON object keeps its keys sorted, so the order of these assignments does not show in the
// output.
nlohmann::json Alarm::ToJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["name"] = name_;
    object["message"] = message_;
    object["id"] = id_;
    object["exception"] = exception_;
    object["severity"] = severity_;
    object["owner"] = owner_;
    return object;
}

// Writes a single object without a closing newline, unlike SerializeAlarms.
void Alarm::Print(std::ostream& out) const { out << Serialize(ToJson()); }

std::ostream& operator<<(std::ostream& out, const Alarm& alarm)
{
    alarm.Print(out);
    return out;
}

// An empty list gives "[]" and a newline, which is still valid JSON.
std::string SerializeAlarms(const std::vector<Alarm>& alarms, const std::string& owner)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& alarm : alarms) {
        nlohmann::json object = alarm.ToJson();
        // An owner set on the alarm itself wins. The default goes into the JSON copy only, and the
        // alarm is unchanged.
        if (alarm.Owner().empty() && !owner.empty()) object["owner"] = owner;
        array.push_back(std::move(object));
    }
    return Serialize(array) + '\n';
}

void WriteAlarms(std::ostream& out, const std::vector<Alarm>& alarms, const std::string& owner)
{
    // The text is complete before the stream is touched, so an error while building it writes
    // nothing.
    out << SerializeAlarms(alarms, owner);
}

}  // namespace Utility
}  // namespace Helvix
