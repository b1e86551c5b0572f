/*
 * Pins down the JSON text a report prints and the errors it raises for bad ids, bad text and files
 * that cannot be written. The tests build a report from attributes, tables and columns, print it
 * to a string stream or to a file in the test's temporary directory, and compare the result
 * exactly. Where the whole document is spelled out, a fixed uuid is set first, because a report
 * otherwise carries one of its own. Several file tests also look for a ".tmp" neighbour, which
 * must not be left behind after success or failure.
 */
#include "ErrorText.h"
#include "FileSizeLimit.h"

#include <hxcopper/reports/Report.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Reports {
namespace {

using Testing::ErrorText;

// Reads in binary, so newlines are compared as written. A file that cannot be opened gives an
// empty string, which shows up as a failed comparison.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names the file after the running test, as in "ReportTest.AttributesOnlyDocument.json", so tests
// do not share files. It must be called from inside a test, since there is no current test info
// otherwise; the same suffix gives the same path again.
std::filesystem::path ScratchPath(const std::string& suffix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::filesystem::path{::testing::TempDir()} /
           (std::string{info->test_suite_name()} + "." + info->name() + suffix);
}

// An exception from Print passes through, which lets ErrorText catch it around this call.
std::string Printed(const Report& report, const std::string& prefix = {})
{
    std::ostringstream out;
    report.Print(out, prefix);
    return out.str();
}

const std::string kFixedUuid = "01234567-89ab-4cde-8f01-23456789abcd";

// Empty lists and an empty title are printed, not left out. Keys are in byte order, so "_comment"
// leads: '_' sorts before the lowercase letters.
TEST(ReportTest, EmptyReportWritesEveryMemberInKeyOrder)
{
    Report report{"empty_report"};
    report.Uuid(kFixedUuid);
    EXPECT_EQ(Printed(report), R"({
    "_comment": "Created by hxcopper v2.6.0",
    "attributes": [],
    "dataset_uuids": [],
    "id": "empty_report",
    "plotGroups": [],
    "tables": [],
    "title": "",
    "uuid": "01234567-89ab-4cde-8f01-23456789abcd",
    "version": "1.0.1"
}
)");
}

// Only the keys inside an object are sorted; attributes, columns and values stay in the order they
// were added, so "zeta" precedes "alpha" and "b" precedes "a".
TEST(ReportTest, AttributesAndTablesKeepTheirOrderAndValueKinds)
{
    Report report{"demo", "Démo Report"};
    report.Uuid(kFixedUuid).AddDatasetUuid("ds.1");
    // The numbers are picked to expose a narrowing or a change of kind: 3.0 must keep its ".0"
    // beside the integer 3, 1 << 40 is 1099511627776 and needs 64 bits, and 4000000000 is above
    // the int32_t maximum of 2147483647. An attribute given no name prints an empty one.
    report.AddAttribute(ReportAttribute{"zeta", int32_t{3}, "Zeta"})
        .AddAttribute(ReportAttribute{"alpha", 3.0})
        .AddAttribute(ReportAttribute{"flag", true, "Flag"})
        .AddAttribute(ReportAttribute{"nothing", ReportValue{}, "Nothing"})
        .AddAttribute(ReportAttribute{"big", int64_t{1} << 40, "Big"})
        .AddAttribute(ReportAttribute{"unsigned", uint32_t{4000000000u}, "Unsigned"})
        .AddAttribute(ReportAttribute{"ratio", 2.5, "Ratio"});
    ReportColumn names{"name", {}, "Name"};
    names.AddValue("b").AddValue(std::string{"a"});
    ReportTable table{"t1", {std::move(names), ReportColumn{"empty", {}, "Empty"}}, ""};
    report.AddTable(std::move(table));

    EXPECT_EQ(Printed(report), R"({
    "_comment": "Created by hxcopper v2.6.0",
    "attributes": [
        {
            "id": "zeta",
            "name": "Zeta",
            "value": 3
        },
        {
            "id": "alpha",
            "name": "",
            "value": 3.0
        },
        {
            "id": "flag",
            "name": "Flag",
            "value": true
        },
        {
            "id": "nothing",
            "name": "Nothing",
            "value": null
        },
        {
            "id": "big",
            "name": "Big",
            "value": 1099511627776
        },
        {
            "id": "unsigned",
            "name": "Unsigned",
            "value": 4000000000
        },
        {
            "id": "ratio",
            "name": "Ratio",
            "value": 2.5
        }
    ],
    "dataset_uuids": [
        "ds.1"
    ],
    "id": "demo",
    "plotGroups": [],
    "tables": [
        {
            "columns": [
                {
                    "header": "Name",
                    "id": "name",
                    "values": [
                        "b",
                        "a"
                    ]
                },
                {
                    "header": "Empty",
                    "id": "empty",
                    "values": []
                }
            ],
            "id": "t1",
            "title": ""
        }
    ],
    "title": "Démo Report",
    "uuid": "01234567-89ab-4cde-8f01-23456789abcd",
    "version": "1.0.1"
}
)");
}

// The prefix is joined as it is, so its dot has to be part of it. A column gets the prefix alone,
// not its table's id: "pre.c", not "pre.t.c".
TEST(ReportTest, PrefixGoesInFrontOfEveryId)
{
    Report report{"r"};
    report.Uuid(kFixedUuid);
    report.AddAttribute(ReportAttribute{"a", int32_t{1}});
    report.AddTable(ReportTable{"t", {ReportColumn{"c", {int32_t{2}}, "C"}}, "T"});
    const std::string text = Printed(report, "pre.");
    for (const char* id :
         {R"("id": "pre.r")", R"("id": "pre.a")", R"("id": "pre.t")", R"("id": "pre.c")"}) {
        EXPECT_NE(text.find(id), std::string::npos) << id;
    }
    // The prefix is part of what the check sees.
    EXPECT_EQ(ErrorText([&] { Printed(report, "Pre."); }),
              "[hxcopper] reports ERROR: id 'Pre.r' contains invalid characters. Only lowercase "
              "letters, underscores, and dots are allowed.");
}

TEST(ReportTest, IdValidation)
{
    struct Case
    {
        std::string id;
        std::string error;  // empty: valid
    };
    // The message's tail, starting with the quote that closes the id; each row below supplies the
    // part before it.
    const std::string invalid =
        "' contains invalid characters. Only lowercase letters, "
        "underscores, and dots are allowed.";
    // Digits pass, as in "a.b_c.9". The last row holds the two UTF-8 bytes of an accented letter,
    // which are refused and yet repeated unchanged in the message.
    const std::vector<Case> cases = {
        {"flnc_mapped_genome", ""},
        {"total_unique_transcripts_novel_greater_1tpm", ""},
        {"a.b_c.9", ""},
        {"", "[hxcopper] reports ERROR: id is empty"},
        {"Flnc", "[hxcopper] reports ERROR: id 'Flnc" + invalid},
        {"percent-reads", "[hxcopper] reports ERROR: id 'percent-reads" + invalid},
        {"with space", "[hxcopper] reports ERROR: id 'with space" + invalid},
        {"caf\xc3\xa9", "[hxcopper] reports ERROR: id 'caf\xc3\xa9" + invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.error.empty()) {
            EXPECT_NO_THROW(ValidateReportId(c.id));
        } else {
            EXPECT_EQ(ErrorText([&] { ValidateReportId(c.id); }), c.error);
        }
    }
}

TEST(ReportTest, InvalidIdsAnywhereStopThePrintBeforeAnythingIsWritten)
{
    // One bad id per report, each in a different place: the report, an attribute, a table (empty
    // id) and a column. emplace_back returns the new element, so the chained calls change the
    // report stored in the vector.
    std::vector<Report> reports;
    reports.emplace_back("Bad");
    reports.emplace_back("ok").AddAttribute(ReportAttribute{"bad-attr", int32_t{1}});
    reports.emplace_back("ok").AddTable(ReportTable{""});
    reports.emplace_back("ok").AddTable(ReportTable{"t", {ReportColumn{"Col", {}, "Col"}}, "T"});
    for (const Report& report : reports) {
        std::ostringstream out;
        EXPECT_THROW(report.Print(out), std::runtime_error);
        EXPECT_EQ(out.str(), "");

        const auto path = ScratchPath(".json");
        // A file left by an earlier run would make the existence check below fail for the wrong
        // reason.
        std::filesystem::remove(path);
        EXPECT_THROW(report.Print(path.string()), std::runtime_error);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    }
}

// The byte 0xff cannot occur in UTF-8. The refusal comes from the JSON library as its own
// type_error, not the std::runtime_error that bad ids raise, and still before any output reaches
// the stream.
TEST(ReportTest, InvalidUtf8IsRefused)
{
    Report report{"r", "bad \xff title"};
    std::ostringstream out;
    EXPECT_THROW(report.Print(out), nlohmann::json::type_error);
    EXPECT_EQ(out.str(), "");
}

TEST(ReportTest, ValueKindsConvertToTheirJsonKinds)
{
    // (A value left empty by a failed assignment cannot be made here: the
    // standard library builds a new text aside before replacing the old.)
    EXPECT_TRUE(ReportValueToJson(ReportValue{}).is_null());
    EXPECT_TRUE(ReportValueToJson(int32_t{-3}).is_number_integer());
    // The stricter check: is_number_integer is true for unsigned numbers as well.
    EXPECT_TRUE(ReportValueToJson(uint32_t{3}).is_number_unsigned());
    EXPECT_EQ(ReportValueToJson(int64_t{-1} << 40).get<int64_t>(), -(int64_t{1} << 40));
    EXPECT_TRUE(ReportValueToJson(1.0).is_number_float());
    EXPECT_TRUE(ReportValueToJson(false).is_boolean());
    // A literal is a pointer, which C++ could also turn into a bool; it must arrive as text.
    EXPECT_EQ(ReportValueToJson("text").get<std::string>(), "text");
}

TEST(ReportTest, EveryReportGetsItsOwnVersion4Uuid)
{
    const Report first{"a"};
    const Report second{"a"};
    EXPECT_NE(first.Uuid(), second.Uuid());
    for (const std::string& uuid : {first.Uuid(), second.Uuid()}) {
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (size_t i = 0; i < uuid.size(); ++i) {
            // 32 hex digits and four dashes make the 36 characters, grouped 8-4-4-4-12.
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(uuid[i], '-') << uuid;
            } else {
                // The casts matter because these functions are undefined for a negative char.
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                            !std::isupper(static_cast<unsigned char>(uuid[i])))
                    << uuid;
            }
        }
        // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits
        // are 10, leaving 8, 9, a or b.
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string{"89ab"}.find(uuid[19]), std::string::npos) << uuid;
    }
    // Printing does not draw a new one.
    EXPECT_EQ(Printed(first), Printed(first));
}

TEST(ReportTest, PrintToFileEndsWithOneNewlineAndLeavesNoTemporary)
{
    Report report{"r"};
    report.AddAttribute(ReportAttribute{"n", int32_t{7}, "N"});
    const auto path = ScratchPath(".json");
    report.Print(path.string());
    const std::string text = ReadFile(path);
    EXPECT_EQ(text, Printed(report));
    // With fewer than two characters, size() - 2 would wrap round and substr would throw.
    ASSERT_GE(text.size(), 2u);
    // A second newline would make the last two characters "\n\n".
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
}

TEST(ReportTest, FileThatCannotBeCreatedIsReported)
{
    const Report report{"r"};
    const std::string path = "/nonexistent-dir/report.json";
    // The message names the path the caller asked for, not a ".tmp" one.
    EXPECT_EQ(ErrorText([&] { report.Print(path); }),
              "[hxcopper] reports ERROR: could not open file for writing:\n"
              "  file: /nonexistent-dir/report.json\n"
              "  reason: No such file or directory");
}

TEST(ReportTest, FullDiskKeepsThePreviousReport)
{
    const auto path = ScratchPath(".json");
    {
        std::ofstream{path} << "previous report\n";
    }
    Report report{"r"};
    // 200 attributes make a document far longer than the 100 given to the limit below.
    for (int i = 0; i < 200; ++i) {
        report.AddAttribute(ReportAttribute{"a" + std::to_string(i), int32_t{i}, "Attribute"});
    }
    {
        // Held only for this block, so the limit object is gone before the checks and the clean-up
        // that follow.
        const Testing::FileSizeLimit limit{100};
        EXPECT_EQ(ErrorText([&] { report.Print(path.string()); }),
                  "[hxcopper] reports ERROR: could not write file:\n  file: " + path.string() +
                      "\n  reason: File too large");
    }
    EXPECT_EQ(ReadFile(path), "previous report\n");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
}

// Here the attributes become one object keyed by id. Ids are not validated, capitals sort before
// lowercase, and of two attributes with the same id the later value wins, so "b" is 2.
TEST(ReportTest, AttributesOnlyDocument)
{
    Report report{"r"};
    report.AddAttribute(ReportAttribute{"b", int32_t{1}})
        .AddAttribute(ReportAttribute{"Not-Checked", 0.5})
        .AddAttribute(ReportAttribute{"b", int32_t{2}});
    std::ostringstream out;
    report.PrintAttributes(out);
    EXPECT_EQ(out.str(), "{\n    \"Not-Checked\": 0.5,\n    \"b\": 2\n}\n");

    const auto path = ScratchPath(".json");
    report.PrintAttributes(path.string());
    EXPECT_EQ(ReadFile(path), out.str());
    std::filesystem::remove(path);
}

TEST(ReportTest, SettersReplaceAndPrintingLeavesTheReportAlone)
{
    ReportColumn column{"c", {int32_t{1}}, "C"};
    // Values replaces the list instead of adding to it: {1} becomes {5, 6}, hence size 2 and not
    // 3.
    column.Header("Header").Values({int32_t{5}, int32_t{6}});
    EXPECT_EQ(column.Header(), "Header");
    EXPECT_EQ(column.Values().size(), 2u);
    ReportTable table{"t"};
    table.Title("Title").Columns({column});
    EXPECT_EQ(table.Columns().at(0).Values().at(1), ReportValue{int32_t{6}});
    ReportAttribute attribute{"a", int32_t{1}};
    attribute.Name("A").Value(false);
    EXPECT_EQ(attribute.Name(), "A");
    EXPECT_EQ(attribute.Value(), ReportValue{false});

    Report report{"r", "T"};
    report.Title("New").Tables({table}).Attributes({attribute}).DatasetUuids({"x"});
    // A copy keeps the uuid, which the comparison after printing relies on.
    const Report before = report;
    Printed(report);
    EXPECT_EQ(report.Title(), before.Title());
    EXPECT_EQ(report.Uuid(), before.Uuid());
    EXPECT_EQ(report.Tables().size(), 1u);
    EXPECT_EQ(report.DatasetUuids(), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace Reports
}  // namespace Helvix
