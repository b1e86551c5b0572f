#include "filter/FilterSettings.h"

#include "ToolInterface.h"
#include "io/FileUtils.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option PolyaPercent{
R"({
    "names" : ["a", "polya-percent"],
    "description" : "Adenine percentage at genomic 3' end to flag an isoform as intra-priming.",
    "type" : "double"
})", 0.6};

const CLI_v2::Option PolyaRunLength{
R"({
    "names" : ["r", "polya-run-length"],
    "description" : "Continuous run-A length at genomic 3' end to flag an isoform as intra-priming.",
    "type" : "int"
})", 6};

const CLI_v2::Option MaxDistance{
R"({
    "names" : ["m", "max-distance"],
    "description" : "Maximum distance to an annotated 3' end to preserve as a valid 3' end.",
    "type" : "int"
})", 50};

const CLI_v2::Option MinCov{
R"({
    "names" : ["c", "min-cov"],
    "description" : "Minimum junction coverage for each isoform. Only used if min_cov field is not 'NA'.",
    "type" : "int"
})", 3};

const CLI_v2::Option Isoforms{
R"({
    "names" : ["i", "isoforms"],
    "description" : "Isoforms GFF file to be filtered.",
    "type" : "file"
})"};

const CLI_v2::Option MonoExon{
R"({
    "names" : ["mono-exon"],
    "description" : "Filter out all mono-exonic transcripts."
})"};

const CLI_v2::Option SkipJunctions{
R"({
    "names" : ["skip-junctions"],
    "description" : "Skip junctions.txt filtering."
})"};

const CLI_v2::PositionalArgument Classification{
R"({
    "name" : "classification.txt",
    "description" : "Classifications to filter.",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames

// The name with its last occurrence of pattern replaced; the name itself
// when the pattern does not occur.
std::string ReplaceLast(const std::string& name, std::string_view pattern,
                        std::string_view replacement)
{
    const auto at = name.rfind(pattern);
    if (at == std::string::npos) return name;
    std::string result = name;
    result.replace(at, pattern.size(), replacement);
    return result;
}

}  // namespace

CLI_v2::Interface FilterSettings::CreateCLI()
{
    namespace O = OptionNames;
    CLI_v2::Interface interface = MakeToolInterface(
        "tarsel filter", "Transcript classification filtering", ThreadsOption::KEEP);
    interface.AddOptionGroup("Input/Output", {O::Isoforms});
    interface.AddOptionGroup("Filter Settings", {O::PolyaPercent, O::PolyaRunLength, O::MaxDistance,
                                                 O::MinCov, O::MonoExon, O::SkipJunctions});
    interface.AddPositionalArguments({O::Classification});
    FinishToolInterface(interface);
    return interface;
}

FilterSettings::FilterSettings(const CLI_v2::Results& options)
{
    RefuseExtraArguments(options);
    // A fraction, a run length and a distance: below 0 each would flag every
    // isoform or none.
    PolyaPercent = NonNegativeDouble(options, OptionNames::PolyaPercent);
    PolyaRunLength = NonNegativeInt32(options, OptionNames::PolyaRunLength);
    MaxDistance = NonNegativeInt32(options, OptionNames::MaxDistance);
    // A coverage below 0 has a use: an isoform without a coverage value
    // counts as -1, so -1 or less keeps the non-canonical isoforms of a run
    // without short-read data.
    MinCov = static_cast<int32_t>(options[OptionNames::MinCov]);
    ClassificationFile = options[OptionNames::Classification];
    IsoformFile = static_cast<std::string>(options[OptionNames::Isoforms]);
    SkipJunctions = options[OptionNames::SkipJunctions];
    SetupFilenames();
    MonoExon = options[OptionNames::MonoExon];
}

void FilterSettings::SetupFilenames()
{
    constexpr std::string_view suffix = "_classification.txt";
    CheckInputFile(ClassificationFile);
    FilteredClassificationFile =
        ReplaceLast(ClassificationFile, suffix, "_classification.filtered_lite_classification.txt");
    ReportJsonFile =
        ReplaceLast(ClassificationFile, suffix, "_classification.filtered.report.json");
    SummaryFile = ReplaceLast(ClassificationFile, suffix, "_classification.filtered.summary.txt");
    ReasonsFile =
        ReplaceLast(ClassificationFile, suffix, "_classification.filtered_lite_reasons.txt");

    // Without the suffix every derived name would be the table's own name:
    // the filtered table would be moved onto its input. Refuse before any
    // name is used.
    if (ClassificationFile.rfind(suffix) == std::string::npos) {
        Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                            "Expected a classification file name ending in '" +
                                std::string{suffix} + "', got " +
                                Utility::Quoted(ClassificationFile));
    }
    CheckOutputFiles({FilteredClassificationFile, ReportJsonFile, SummaryFile, ReasonsFile});

    if (!SkipJunctions) {
        JunctionFile = ReplaceLast(ClassificationFile, suffix, "_junctions.txt");
        // The table is found by its name alone, so a user who moved or
        // renamed the classification table needs to know where it is looked
        // for, and that filtering can go on without it.
        CheckInputFile(JunctionFile, false,
                       "filter reads the junction table from beside the classification table '" +
                           ClassificationFile + "'; --skip-junctions filters without it.");
        FilteredJunctionFile =
            ReplaceLast(ClassificationFile, suffix, "_classification.filtered_lite_junctions.txt");
        CheckOutputFile(FilteredJunctionFile);
    }

    if (!IsoformFile.empty()) {
        // What the file is comes first: a BAM, a gzipped GTF, an empty file
        // or a folder is named as such rather than by its name's ending.
        CheckInputFile(IsoformFile);
        const bool gff = IsoformFile.ends_with(".gff");
        const bool gtf = IsoformFile.ends_with(".gtf");
        if (!gff && !gtf) {
            Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                                "Expected GFF/GTF format for isoform file " +
                                    Utility::Quoted(IsoformFile) +
                                    " (its name must end in .gff or .gtf)");
        }
        FilteredIsoformFile = IsoformFile.substr(0, IsoformFile.size() - 4) +
                              (gff ? ".filtered_lite.gff" : ".filtered_lite.gtf");
        CheckOutputFile(FilteredIsoformFile);
    }
}

}  // namespace Transcript
}  // namespace Helvix
