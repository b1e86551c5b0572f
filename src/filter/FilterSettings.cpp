#include "filter/FilterSettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>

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
}  // namespace

CLI_v2::Interface FilterSettings::CreateCLI()
{
    using namespace OptionNames;
    CLI_v2::Interface interface = MakeToolInterface(
        "tarsel filter", "Transcript classification filtering", ThreadsOption::KEEP);
    interface.AddOptionGroup("Input/Output", {Isoforms});
    interface.AddOptionGroup("Filter Settings", {PolyaPercent, PolyaRunLength, MaxDistance, MinCov,
                                                 MonoExon, SkipJunctions});
    interface.AddPositionalArguments({Classification});
    FinishToolInterface(interface);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
