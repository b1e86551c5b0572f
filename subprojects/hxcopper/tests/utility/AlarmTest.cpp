/*
 * Follows an error from the place where it is raised to the JSON alarms file. RaiseAlarm throws an
 * AlarmException with kind, message and source location, an Alarm can be built from that, and
 * WriteAlarms turns a list of alarms into a JSON array. Because a new Alarm draws a random id, the
 * layout tests use a helper that sets a fixed one, and another that collects the output in a
 * string. The file tests then cover replacing an existing file and keeping it when the write
 * fails.
 */
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "ScratchDir.h"

#include <hxcopper/utility/Alarm.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Helvix::Utility;
namespace fs = std::filesystem;
using Helvix::Testing::ErrorText;
using Helvix::Testing::FileSizeLimit;
using Helvix::Testing::ReadFile;
using Helvix::Testing::ScratchDir;

namespace {

// Setting the id replaces the random one, so the output is the same on each run. The info text is
// there to show that it does not reach the JSON.
Alarm FixedAlarm(std::string message, std::string owner = {})
{
    Alarm alarm{"FileNotFoundError", std::move(message), "FATAL", "hidden info", ""};
    alarm.SetId("0f8fad5b-d9cb-469f-a165-70867728950e");
    alarm.SetOwner(std::move(owner));
    return alarm;
}

std::string Written(const std::vector<Alarm>& alarms, const std::string& owner)
{
    std::ostringstream out;
    WriteAlarms(out, alarms, owner);
    return out.str();
}

}  // namespace

TEST(AlarmException, KindNamesAndStoredFields)
{
    // A handler for std::exception does not catch this type, so code that wants to stop it must
    // name AlarmException.
    static_assert(!std::is_base_of_v<std::exception, AlarmException>);
    const std::vector<std::string> names{"BarcodeError", "ChemistryModelError",
                                         "CommandLineArgsError", "FileFormatError",
                                         "FileNotFoundError"};
    // Casting 0 to 4 pins the order of the enumerators as well as their names.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(AlarmException("f", "g", 1, static_cast<AlarmKind>(i), "m").Name(), names[i]);
    }
    // A value outside the five kinds gives an empty name instead of an error.
    EXPECT_EQ(AlarmException("f", "g", 1, static_cast<AlarmKind>(7), "m").Name(), "");

    const AlarmException e{"../src/classify/ClassifySettings",
                           "ParseReferenceFilenames",
                           42,
                           AlarmKind::CommandLineArgsError,
                           "Missing required reference files. See --help for usage.",
                           "FATAL",
                           "",
                           ""};
    EXPECT_EQ(e.SourceFilename(), "../src/classify/ClassifySettings");
    EXPECT_EQ(e.FunctionName(), "ParseReferenceFilenames");
    EXPECT_EQ(e.LineNumber(), 42);
    EXPECT_EQ(e.Severity(), "FATAL");

    const Alarm alarm{e};
    EXPECT_EQ(alarm.Name(), "CommandLineArgsError");
    EXPECT_EQ(alarm.Message(), "Missing required reference files. See --help for usage.");
    EXPECT_EQ(alarm.Severity(), "FATAL");
    EXPECT_EQ(alarm.Owner(), "");
    // An alarm built from just a name and a message defaults to ERROR, while RaiseAlarm below
    // yields FATAL.
    EXPECT_EQ(Alarm("n", "m").Severity(), "ERROR");
}

namespace {

// Raises for its caller, handing the caller's place on.
[[noreturn]] void RefuseFor(const std::source_location& where = std::source_location::current())
{
    // Without the last argument, RaiseAlarm would record this line instead of the caller's.
    RaiseAlarm(AlarmKind::FileNotFoundError, "refused", where);
}

}  // namespace

TEST(AlarmException, RaiseAlarmCarriesWhereItWasRaised)
{
    // The offset must reach the line of the RaiseAlarm call, so it changes if lines are added or
    // removed in between. The same holds for callerLine further down.
    const int line = __LINE__ + 3;
    const AlarmException e = [] {
        try {
            RaiseAlarm(AlarmKind::FileFormatError, "bad line");
        } catch (const AlarmException& raised) {
            return raised;
        }
        // Reached only if nothing was thrown; its different name, message and line then make the
        // checks below fail.
        return AlarmException{"", "", 0, AlarmKind::BarcodeError, "not raised"};
    }();
    EXPECT_EQ(e.Name(), "FileFormatError");
    EXPECT_EQ(e.Message(), "bad line");
    EXPECT_EQ(e.Severity(), "FATAL");
    EXPECT_EQ(e.Info(), "");
    EXPECT_EQ(e.Exception(), "");
    EXPECT_EQ(e.LineNumber(), line);
    // Just the end is compared, as the leading path depends on how the compiler was given the
    // file.
    EXPECT_TRUE(e.SourceFilename().ends_with("AlarmTest.cpp")) << e.SourceFilename();
    // The lambda's place is inside the test's body.
    EXPECT_EQ(e.FunctionName(), "TestBody");

    const int callerLine = __LINE__ + 2;
    try {
        RefuseFor();
    } catch (const AlarmException& refused) {
        EXPECT_EQ(refused.LineNumber(), callerLine);
        EXPECT_EQ(refused.FunctionName(), "TestBody");
        EXPECT_EQ(refused.Name(), "FileNotFoundError");
    }
}

TEST(AlarmException, BareFunctionNameAsFuncSaysIt)
{
    // The name wanted is the last part before the parameter list, without return type, scope,
    // template note or lambda suffix. In the Make case the first parenthesis belongs to the return
    // type std::function<void(int)>, so stopping there would give a wrong name. Text with no
    // parentheses, such as Run, comes back as it is.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"int main()", "main"},
        {"Helvix::Transcript::GroupLookup Helvix::Transcript::MakeCollateGroupLookup(const "
         "std::string&)",
         "MakeCollateGroupLookup"},
        {"Helvix::Transcript::JunctionCoverage::JunctionCoverage(const "
         "std::filesystem::__cxx11::path&, const Helvix::Transcript::TviIndexEntry&)",
         "JunctionCoverage"},
        {"std::vector<std::pair<int, int> > Helvix::Ranges(int)", "Ranges"},
        {"std::function<void(int)> Helvix::Make(int)", "Make"},
        {"void Helvix::Load(T) [with T = int]", "Load"},
        {"Helvix::Load(int)::<lambda(std::string_view)>", "Load"},
        {"virtual void Suite_Case_Test::TestBody()", "TestBody"},
        {"Run", "Run"},
        {"", ""},
    };
    for (const auto& [signature, name] : cases)
        EXPECT_EQ(BareFunctionName(signature), name) << signature;
}

TEST(Alarm, IdsAreRandomVersionFourUuids)
{
    const Alarm a{"n", "m"};
    const Alarm b{"n", "m"};
    EXPECT_NE(a.Id(), b.Id());
    for (const auto& id : {a.Id(), b.Id()}) {
        // The third group must start with the version digit 4, and the fourth with 8, 9, a or b,
        // whose top two bits are the UUID variant 10.
        EXPECT_THAT(id, ::testing::MatchesRegex(
                            "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    }
    // A copy is the same alarm and keeps its id; no new one is drawn.
    const Alarm copy = a;
    EXPECT_EQ(copy.Id(), a.Id());
}

TEST(WriteAlarms, FileLayoutIsFixed)
{
    // Members are in alphabetical order with an indent of four, and a newline ends the file.
    // Quotes, backslash and line break in the message must come out escaped.
    const std::string expected =
        "[\n"
        "    {\n"
        "        \"exception\": \"\",\n"
        "        \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
        "        \"message\": \"say \\\"hi\\\" \\\\ and\\nbye\",\n"
        "        \"name\": \"FileNotFoundError\",\n"
        "        \"owner\": \"tarsel classify\",\n"
        "        \"severity\": \"FATAL\"\n"
        "    }\n"
        "]\n";
    EXPECT_EQ(Written({FixedAlarm("say \"hi\" \\ and\nbye")}, "tarsel classify"), expected);
    // Having no alarms still gives valid JSON, an empty array.
    EXPECT_EQ(Written({}, "tarsel classify"), "[]\n");
}

TEST(WriteAlarms, OwnerArgumentFillsOnlyEmptyOwners)
{
    // The second alarm has an owner already, which the argument must not replace; with an empty
    // argument the first one stays empty.
    const std::vector<Alarm> alarms{FixedAlarm("a"), FixedAlarm("b", "own")};
    const auto withOwner = nlohmann::json::parse(Written(alarms, "tool"));
    EXPECT_EQ(withOwner[0]["owner"], "tool");
    EXPECT_EQ(withOwner[1]["owner"], "own");
    const auto without = nlohmann::json::parse(Written(alarms, ""));
    EXPECT_EQ(without[0]["owner"], "");
    EXPECT_EQ(without[1]["owner"], "own");
    EXPECT_EQ(withOwner[0].size(), 6u);  // no info member
}

TEST(WriteAlarms, InvalidUtf8IsReplacedNotLost)
{
    // A failing serialisation used to leave an empty alarms file behind.
    const std::string text = Written({FixedAlarm("bad \xff byte, \xc3\xa9 kept")}, "t");
    const auto parsed = nlohmann::json::parse(text);
    // The byte ff can never occur in UTF-8 and becomes the replacement character U+FFFD, bytes ef
    // bf bd, while the valid pair c3 a9 passes through.
    EXPECT_EQ(parsed[0]["message"], "bad \xef\xbf\xbd byte, \xc3\xa9 kept");
    // This looks at the raw text, because parsing would also decode an escaped form and hide the
    // difference.
    EXPECT_THAT(text, ::testing::HasSubstr("\xc3\xa9"));  // non-ASCII unescaped
}

TEST(WriteAlarms, FileForms)
{
    const ScratchDir dir;
    const fs::path path = dir.Write("alarms.json", "old contents that are longer than nothing\n");
    // The old contents must be replaced, not added to.
    WriteAlarms(path, {FixedAlarm("m")}, "tool");
    EXPECT_EQ(ReadFile(path), Written({FixedAlarm("m")}, "tool"));

    // Print writes the same text as the stream operator: a single object without the array around
    // it and, as the check for the closing brace shows, without a final newline.
    FixedAlarm("m").Print(path);
    std::ostringstream printed;
    printed << FixedAlarm("m");
    EXPECT_EQ(ReadFile(path), printed.str());
    EXPECT_EQ(printed.str().back(), '}');

    // An empty path is refused with a message of its own, even when there are no alarms to write.
    EXPECT_EQ(ErrorText<std::runtime_error>([] { WriteAlarms(fs::path{}, {}, "tool"); }),
              "[hxcopper] alarm ERROR: cannot write to empty alarm filename");
}

// A failed write is an error naming the file, and the alarms file already
// there keeps its text whole.
TEST(WriteAlarms, FailedWriteKeepsTheOldFile)
{
    const ScratchDir dir;
    const fs::path path = dir.Write("alarms.json", "old\n");
    std::string error;
    {
        // A file-size limit of a few bytes stands in for a full disk.
        const FileSizeLimit limit{4};
        error =
            ErrorText<std::runtime_error>([&] { WriteAlarms(path, {FixedAlarm("m")}, "tool"); });
    }
    EXPECT_EQ(error, "[hxcopper] alarm ERROR: could not write file:\n  file: " + path.string() +
                         "\n  reason: File too large");
    EXPECT_EQ(ReadFile(path), "old\n");
    // The old file must be the one entry in the folder: a failed write may leave no partial or
    // temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}), 1);
}
