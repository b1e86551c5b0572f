/*
 * Checks the command line interface that each tool builds against a table of literal expectations.
 * Tools() returns one row per tool with its factory, its runner and the names, types, defaults and
 * texts expected, and the parameterised tests run once per row. Each of them calls the factory
 * again, so no interface is shared between tests. Beyond comparing fields, the tests also run each
 * tool without input and capture its version banner. A change to a tool's options or wording has
 * to be made in the table too.
 */
#include "Version.h"
#include "classify/ClassifySettings.h"
#include "classify/ClassifyWorkflow.h"
#include "filter/FilterSettings.h"
#include "filter/FilterWorkflow.h"
#include "index/IndexWorkflow.h"
#include "prepare/PrepareSettings.h"
#include "prepare/PrepareWorkflow.h"
#include "report/ReportSettings.h"
#include "report/ReportWorkflow.h"
#include "seurat/SeuratSettings.h"
#include "seurat/SeuratWorkflow.h"
#include "sort/SortSettings.h"
#include "sort/SortWorkflow.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/OptionValue.h>
#include <hxcopper/cli2/Results.h>
#include <hxcopper/logging/LogLevel.h>
#include <hxcopper/system/ProcessLogger.h>
#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using CLI_v2::Interface;
using CLI_v2::OptionValue;
using CLI_v2::OptionValueType;

// What one option of a tool must look like after translation. Defaults are
// compared with their alternative: a typed default keeps its width, a JSON
// default is always 64-bit, and the help reads each by its declared type.
struct ExpectedOption
{
    // Compared as a whole vector, so spelling and order both count; where there are two names the
    // shorter comes first, as in {"d", "out-dir"}. The list must not be empty, because the option
    // test labels its failures with back().
    std::vector<std::string> names;
    OptionValueType type;
    // An empty optional would mean that no default is expected, which is not the same as a default
    // of "" or false. Every option in the table sets a value.
    std::optional<OptionValue> defaultValue;
    // This flag and the next are adjacent bools filled by position, so swapping them in a row
    // still compiles. "true, false" on read-filter means hidden and optional.
    bool hidden;
    bool required;
    std::string description;
};

struct ExpectedGroup
{
    std::string title;
    // Matched by index with the options the tool reports, so a reordering fails even when the set
    // of options is unchanged.
    std::vector<ExpectedOption> options;
};

// Has no field for a default or a required flag: the positional test demands that every positional
// argument be required, whatever the tool.
struct ExpectedPositional
{
    std::string name;
    OptionValueType type;
    std::string description;
};

struct ExpectedTool
{
    // Serves as the suffix of the test names and as the printed form of the parameter. It is kept
    // apart from the interface name because a test name can hold neither the blank nor the hyphen
    // of "tarsel make-seurat".
    std::string label;
    std::function<Interface()> createCli;
    // Used by RunnerFailsWithoutInput alone, which waits for an exception and ignores the returned
    // int.
    std::function<int(const CLI_v2::Results&)> runner;
    std::string name;
    std::string description;
    // False for sort, index and prepare, true for the other tools.
    bool hasNumThreads;
    // An empty string is still compared, so a tool that gains a footer fails until its row is
    // changed.
    std::string helpFooter;
    // Empty for index and prepare, which must then report no option groups at all. The builtin
    // options are not listed here; they are checked through their own accessors.
    std::vector<ExpectedGroup> groups;
    std::vector<ExpectedPositional> positionals;
};

// GoogleTest prints the parameter of a test through this operator and would otherwise fall back to
// dumping the bytes of the struct. It has to stay in the namespace of ExpectedTool to be found by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const ExpectedTool& tool) { return os << tool.label; }

// The parameter types of these helpers pin the alternative an expected default holds. A bare 0
// would be an int, so the report rows say Int64(0) where a 64-bit value is expected, while the
// classify window says Int32(20).
OptionValue Int32(const std::int32_t value) { return OptionValue{value}; }
OptionValue Int64(const std::int64_t value) { return OptionValue{value}; }
OptionValue Double(const double value) { return OptionValue{value}; }
OptionValue Bool(const bool value) { return OptionValue{value}; }
// Taking a std::string turns a literal such as "" into a string before it reaches OptionValue,
// which keeps the language's pointer-to-bool conversion out of the choice of alternative.
OptionValue Text(const std::string& value) { return OptionValue{value}; }

constexpr auto INT = OptionValueType::INT;
constexpr auto FLOAT = OptionValueType::FLOAT;
constexpr auto BOOL = OptionValueType::BOOL;
constexpr auto STRING = OptionValueType::STRING;
// The trailing underscore keeps the name apart from FILE of the C standard library.
constexpr auto FILE_ = OptionValueType::FILE;
constexpr auto DIR = OptionValueType::DIR;

// A switch or a text option without "default" gets the translation's
// implicit default; an option of type "int" without one has none.
ExpectedOption Switch(std::vector<std::string> names, std::string description, bool hidden = false)
{
    // The order follows the fields of ExpectedOption: type, default, hidden, required. A switch is
    // expected to be optional in every case, so there is no parameter for it.
    return {std::move(names), BOOL, Bool(false), hidden, false, std::move(description)};
}

ExpectedOption File(std::vector<std::string> names, std::string description, bool hidden = false,
                    bool required = false)
{
    // The expected default is an empty string even for a required file: "dedup" passes hidden =
    // false and required = true and still has to report "".
    return {std::move(names), FILE_, Text(""), hidden, required, std::move(description)};
}

// Adjacent literals join without a separator, so the blank after "Not guaranteed," belongs to the
// text: 91 characters in the first piece and 70 in the second give 161.
const std::string SortFooter =
    "NOTE: This tool ensures that input data are grouped by (sorted) reference. Not guaranteed, "
    "however, to be further sorted e.g. by position or gene/transcript IDs.";

// The line breaks, the four-blank indents and the final newline are all part of the expected
// value, since the footer is compared as an exact string.
const std::string PrepareFooter =
    "Note:\n"
    "    'tarsel prepare' ensures that the data in input files are grouped by reference and\n"
    "    generates a tarsel index (.tvi) for the relevant file types. It will also generate a\n"
    "    FASTA index (.fai) if one is not available.\n"
    "\n"
    "    This deprecates the need for 'tarsel sort' and 'tarsel index'.\n"
    "\n"
    "    See format documentation at README.md (section \"Input formats\") for more "
    "information.\n";

// Builds the table by nested aggregate initialisation, so each brace level follows the field order
// of ExpectedTool, ExpectedGroup, ExpectedOption or ExpectedPositional. Inserting or moving a
// field in one of those structs means revisiting every row. The texts are exact expectations: an
// edit to a description in a tool must be repeated here character by character.
std::vector<ExpectedTool> Tools()
{
    // clang-format off
    return {
        {"sort", SortSettings::CreateCLI, SortWorkflow::Runner,
         "tarsel sort", "File sorting", false, SortFooter,
         {{"Input/Output", {
             File({"o"}, "Output filename. If not specified, the the output filename will be "
                         "the input filename with the new suffix '.sorted'."),
         }}},
         {{"INPUT", FILE_, "Input filename. Any CSV/TSV text file with the reference name in the "
                           "first field may be used. GFF, GTF, and BED files are valid example "
                           "formats."}}},

        {"index", IndexWorkflow::CreateCLI, IndexWorkflow::Runner,
         "tarsel index", "Annotation file indexing", false, "",
         {},
         {{"input", FILE_, "Annotation text file. Annotations must be grouped by reference, with "
                           "name in first column, e.g. BED or GTF"}}},

        {"prepare", PrepareSettings::CreateCLI, PrepareWorkflow::Runner,
         "tarsel prepare", "Prepare classification input files", false, PrepareFooter,
         {},
         {{"input", FILE_, "Input file(s) for tarsel classify. These include reference annotations "
                           "and isoforms GTF/GFF, reference sequence FASTA, and any other "
                           "supplemental data in BED/TSV formats (e.g. CAGE, Intropolis). "
                           "Multiple files may be listed on the command line, or a file of "
                           "filenames may be provided."}}},

        {"classify", ClassifySettings::CreateCLI, ClassifyWorkflow::Runner,
         "tarsel classify", "Transcript classification", true, "",
         {{"Input/Output", {
             File({"r", "ref"}, "ReferenceSet dataset XML. May be used in place of the reference "
                  "annotation and sequence positional arguments, but the dataset MUST provide "
                  "these inputs. May (optionally) provide supplemental reference resources such "
                  "as the polyA motif and CAGE peak input files."),
             {{"d", "out-dir"}, DIR, Text("."), false, false,
              "Destination directory for all output files."},
             {{"o", "out-prefix"}, STRING, Text(""), false, false,
              "Prefix for all output files. If not specified, the primary input isoform file "
              "will be used to determine the prefix. Example: 'my_isoforms.gff' input will yield "
              "output prefix 'my_isoform'."},
             File({"fl", "flnc"}, "Full-length Helvix abundance file."),
             File({"cage-peak"}, "CAGE peak data in BED format. Associated .tvi file is required. "
                                 "Use 'tarsel index' to generate one."),
             File({"poly-a"}, "Ranked list of polyA motifs, one per line."),
             File({"c", "coverage"}, "Junction coverage data. Associated .tvi file is required. "
                                     "Use 'tarsel index' to generate one."),
             Switch({"gene-id"}, "Use gene ID instead of gene name, e.g. 'ENSG00000206195.11' "
                                 "rather than 'DUXAP8'"),
          }},
          {"Algorithm Settings", {
             {{"sites"}, STRING, Text("GTAG,GCAG,ATAC"), false, false,
              "Comma-separated list of splice sites to be considered as canonical."},
             {{"window"}, INT, Int32(20), false, false,
              "Size of the window in the genomic DNA screened for Adenine content downstream of "
              "TTS."},
             {{"min-ref-length"}, INT, Int32(200), false, false,
              "Minimum reference transcript length."},
             Switch({"is-fusion"}, "Input are fusion isoforms."),
             {{"polya-search-distance"}, INT, Int32(50), false, false,
              "Look within this distance (bp), upstream of 3' end, for the highest ranking polyA "
              "motif signal."},
             Switch({"no-filter"}, "Do not filter during classify.", true),
          }}},
         {{"isoforms.gff", FILE_, "Isoforms to classify."},
          {"annotations.gtf", FILE_, "Reference annotation GTF. Associated .tvi file is required. "
                                     "Use 'tarsel index' to generate one."},
          {"reference.fa", FILE_, "Reference FASTA, may be gzipped [.gz]. Associated .fai file is "
                                  "required. Use 'samtools faidx' to generate one."}}},

        {"filter", FilterSettings::CreateCLI, FilterWorkflow::Runner,
         "tarsel filter", "Transcript classification filtering", true, "",
         {{"Input/Output", {
             File({"i", "isoforms"}, "Isoforms GFF file to be filtered."),
          }},
          {"Filter Settings", {
             {{"a", "polya-percent"}, FLOAT, Double(0.6), false, false,
              "Adenine percentage at genomic 3' end to flag an isoform as intra-priming."},
             {{"r", "polya-run-length"}, INT, Int32(6), false, false,
              "Continuous run-A length at genomic 3' end to flag an isoform as intra-priming."},
             {{"m", "max-distance"}, INT, Int32(50), false, false,
              "Maximum distance to an annotated 3' end to preserve as a valid 3' end."},
             {{"c", "min-cov"}, INT, Int32(3), false, false,
              "Minimum junction coverage for each isoform. Only used if min_cov field is not "
              "'NA'."},
             Switch({"mono-exon"}, "Filter out all mono-exonic transcripts."),
             Switch({"skip-junctions"}, "Skip junctions.txt filtering."),
          }}},
         {{"classification.txt", FILE_, "Classifications to filter."}}},

        {"report", ReportSettings::CreateCLI, ReportWorkflow::Runner,
         "tarsel report", "Transcript reporting", true, "",
         {{"Settings", {
             {{"s", "sub-sample-increment"}, INT, Int64(0), false, false,
              "Number of reads between subsampling datapoints, 0 means increment will be "
              "determined by input size."},
             Switch({"exclude-singletons"}, "Only count isoforms with > 1 supporting read."),
             {{"f", "read-filter"}, INT, Int64(0), true, false,
              "Read filter that keeps isoforms with > N supporting reads."},
          }}},
         {{"classification.txt", FILE_, "Classification file."},
          {"subsample.txt", FILE_, "Subsampling report file."}}},

        {"make_seurat", MakeSeuratInterface, SeuratWorkflow::Runner,
         "tarsel make-seurat", "Generate Seurat-compatible matrices.", true, "",
         {{"Input/Output", {
             File({"dedup"}, "Molecules FASTA file from velmar dedup (required).", false, true),
             File({"g", "group"}, "Groups text file from velmar collapse (required).", false, true),
             File({"a", "annotations"}, "Corrected GTF for Suerat gene matrix. May be GTF/GFF or "
                                        "ReferenceSet XML.", true),
             {{"o", "out-prefix"}, STRING, Text(""), false, false,
              "Prefix for all, non-matrix files. If not specified, the primary input "
              "classification file will be used to determine the prefix. Example: "
              "'my_isoforms_classification.filtered_lite_classification.txt' or "
              "'my_isoforms_classification.txt' input will yield output prefix 'my_isoforms'."},
             {{"d", "out-dir"}, DIR, Text("."), false, false,
              "Destination directory for all output files."},
             Switch({"no-extra-base"}, "Exclude reads where there are extra bases (not yet "
                                       "implemented).", true),
             Switch({"is-clustered"}, "Group file contains post-UMI clustering result (not yet "
                                      "implemented).", true),
          }},
          {"Matrix Settings", {
             Switch({"keep-novel-genes"}, "Keep novel genes in matrix output."),
             Switch({"keep-ribo-mito-genes"}, "Keep ribosomal and mitochondrial genes in matrix "
                                              "output."),
          }}},
         {{"classification.txt", FILE_, "Filtered transcript classifications (required)."}}},
    };
    // clang-format on
}

// The fixture holds no state and exists to give the tests GetParam(), the row they run for.
class ToolInterfaces : public ::testing::TestWithParam<ExpectedTool>
{};

// The name, description and footer are literals from the table, but the version is taken from
// VersionWithCommit() at run time, so a new version or commit needs no change here.
TEST_P(ToolInterfaces, NameDescriptionAndVersion)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    EXPECT_EQ(interface.Name(), tool.name);
    EXPECT_EQ(interface.Description(), tool.description);
    EXPECT_EQ(interface.Version(), VersionWithCommit());
    EXPECT_EQ(interface.HelpFooter(), tool.helpFooter);
}

// Walks groups and options in parallel with the table by index, which makes the declared order
// part of the contract.
TEST_P(ToolInterfaces, OptionGroupsHoldTheDeclaredOptionsInOrder)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    const auto& groups = interface.OptionGroups();
    // Fatal on purpose: the loop runs to the tool's own group count and uses the same index on the
    // table, so going on after a mismatch could read past the end of tool.groups. The check on the
    // option counts guards the inner loop in the same way.
    ASSERT_EQ(groups.size(), tool.groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Adds the group to every failure raised in this iteration, as the assertions inside the
        // loop do not name it themselves.
        SCOPED_TRACE("group '" + tool.groups[g].title + "'");
        EXPECT_EQ(groups[g].title, tool.groups[g].title);
        ASSERT_EQ(groups[g].options.size(), tool.groups[g].options.size());
        for (std::size_t o = 0; o < groups[g].options.size(); ++o) {
            const auto& actual = groups[g].options[o];
            const ExpectedOption& expected = tool.groups[g].options[o];
            // The last name is the longer one where there are two, so the failure reads "option
            // ref" rather than "option r".
            SCOPED_TRACE("option " + expected.names.back());
            EXPECT_EQ(actual.names, expected.names);
            // This and the later checks against fixed values hold for every option of every tool,
            // which is why the table has no columns for them. A tool that starts using choices or
            // hidden names needs a new field in ExpectedOption.
            EXPECT_TRUE(actual.hiddenNames.empty());
            EXPECT_EQ(actual.type, expected.type);
            // Compares presence, alternative and value together: for sub-sample-increment, a
            // 32-bit 0 would not equal the expected Int64(0).
            EXPECT_EQ(actual.defaultValue, expected.defaultValue);
            EXPECT_EQ(actual.isHidden, expected.hidden);
            EXPECT_EQ(actual.isRequired, expected.required);
            EXPECT_FALSE(actual.isDefaultValueHidden);
            EXPECT_TRUE(actual.choices.empty());
            EXPECT_FALSE(actual.isChoicesHidden);
            EXPECT_EQ(actual.description, expected.description);
        }
    }
}

// Compares the positional arguments by index, as their order decides which file on the command
// line goes to which name. The type comes from the table, where every row says FILE_.
TEST_P(ToolInterfaces, PositionalArgumentsAreRequiredFiles)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    const auto& positionals = interface.PositionalArguments();
    // Stops the test before a differing count could carry the index past the end of
    // tool.positionals.
    ASSERT_EQ(positionals.size(), tool.positionals.size());
    for (std::size_t i = 0; i < positionals.size(); ++i) {
        SCOPED_TRACE(tool.positionals[i].name);
        EXPECT_EQ(positionals[i].name, tool.positionals[i].name);
        EXPECT_EQ(positionals[i].description, tool.positionals[i].description);
        EXPECT_EQ(positionals[i].type, tool.positionals[i].type);
        // Without a "required" key every positional argument counts as
        // required, so each tool called without arguments shows its help.
        EXPECT_TRUE(positionals[i].isRequired);
    }
    // Asked of the interface as a whole, in addition to the flag of each argument. It also fails
    // for a tool with no positional arguments, which the loop alone would let pass.
    EXPECT_TRUE(interface.HasRequiredPositionalArguments());
}

// Each builtin option is an optional in the interface, so has_value() tells whether the tool
// offers it. Only the thread option varies between rows; the rest must be the same everywhere.
TEST_P(ToolInterfaces, BuiltinOptionsOnlyLoseNumThreadsInTheFileTools)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    // Checked in both directions: a thread option that turns up in sort fails just as one that
    // goes missing from classify does.
    EXPECT_EQ(interface.NumThreadsOption().has_value(), tool.hasNumThreads);
    EXPECT_TRUE(interface.LogFileOption().has_value());
    EXPECT_TRUE(interface.LogLevelOption().has_value());
    EXPECT_TRUE(interface.AppendLogFileOption().has_value());
    EXPECT_TRUE(interface.ProcessLogOption().has_value());
    EXPECT_TRUE(interface.ProcessLogIntervalOption().has_value());
    EXPECT_FALSE(interface.VerboseOption().has_value());
}

// Takes no expectation from the row: the literals below apply to every tool, so one that sets its
// own logging defaults fails here.
TEST_P(ToolInterfaces, LoggingDefaultsAreSharedByEveryTool)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    const Logging::LogConfig& config = interface.LogConfig();
    // Both sides are cast to int so that the comparison and the failure message work on plain
    // numbers.
    EXPECT_EQ(static_cast<int>(config.level), static_cast<int>(Logging::LogLevel::WARN));
    EXPECT_EQ(config.header, "| ");
    EXPECT_EQ(config.delimiter, " | ");
    EXPECT_EQ(config.fields, 3);
    EXPECT_EQ(config.keyWidth, 0);
    EXPECT_FALSE(config.alignLevel);
    EXPECT_FALSE(config.append);
    EXPECT_EQ(interface.DefaultProcessLogLevel(), System::ProcessLogLevel::FULL);
}

// Runs each tool with nothing supplied and passes only if it throws. Two unrelated exception types
// are accepted, hence the two handlers; an exception of another type escapes and is reported by
// GoogleTest as a failure.
TEST_P(ToolInterfaces, RunnerFailsWithoutInput)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    // Made from the interface alone, with no command line parsed, so no positional argument has
    // been given to the runner.
    const CLI_v2::Results results{interface};
    bool failed = false;
    try {
        // A normal return leaves failed at false whatever the exit code, so a runner that reports
        // missing input by returning a nonzero value does not pass.
        tool.runner(results);
    } catch (const std::runtime_error&) {
        failed = true;
    } catch (const Utility::AlarmException& alarm) {
        // Catching an alarm is not enough by itself: its text must be one of the two messages
        // below, so an alarm raised for another reason still fails the test. The text of a
        // std::runtime_error is not examined.
        failed = true;
        // prepare and report say that the input is missing in their own words.
        EXPECT_TRUE(alarm.Message() == "No input files provided" ||
                    alarm.Message() == "Missing required input files. See --help for usage.")
            << alarm.Message();
    }
    EXPECT_TRUE(failed) << "runner returned without an input";
}

// Looks at what PrintVersion() writes to standard output, so the call has to stand between the
// start of the capture and its retrieval.
TEST_P(ToolInterfaces, VersionRequestPrintsTheProgramBanner)
{
    const ExpectedTool& tool = GetParam();
    const Interface interface = tool.createCli();
    ::testing::internal::CaptureStdout();
    interface.PrintVersion();
    // The first line is cut out with its newline by the + 1 below, for example "tarsel sort", a
    // blank, the version and '\n'. If the banner held no newline, npos + 1 would wrap to 0 and the
    // empty substring would fail the comparison.
    const std::string banner = ::testing::internal::GetCapturedStdout();
    // The banner's library lines are pinned by its own tests; here only that
    // the tool installed it, under its full interface name.
    EXPECT_EQ(banner.substr(0, banner.find('\n') + 1),
              tool.name + " " + VersionWithCommit() + "\n");
    // Counts line ends in the whole banner, so a library line added to or dropped from it changes
    // the number expected here.
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 8);
    // The two leading newlines require an empty line before the "Using:" heading.
    EXPECT_NE(banner.find("\n\nUsing:\n"), std::string::npos);
}

// The label becomes the end of the test name, as in
// AllTools/ToolInterfaces.RunnerFailsWithoutInput/make_seurat. Labels must be unique and limited
// to letters, digits and underscores, because they are used here without any replacement.
INSTANTIATE_TEST_SUITE_P(AllTools, ToolInterfaces, ::testing::ValuesIn(Tools()),
                         [](const auto& info) { return info.param.label; });

// Runs once, not per tool, and checks the constant itself. The tool's footer is compared with
// SortFooter elsewhere, so a blank lost where the literals join would go unnoticed if both sides
// had the same slip; the fixed length catches it.
TEST(ToolInterfaces, SortFooterIsOneLineOf161Characters)
{
    EXPECT_EQ(SortFooter.size(), 161U);
    EXPECT_EQ(SortFooter.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
