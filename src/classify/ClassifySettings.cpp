#include "classify/ClassifySettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option ReferenceSet{
R"({
    "names" : ["r", "ref"],
    "description" : [
        "ReferenceSet dataset XML. May be used in place of the reference annotation ",
        "and sequence positional arguments, but the dataset MUST provide these inputs. ",
        "May (optionally) provide supplemental reference resources such as the polyA ",
        "motif and CAGE peak input files."
    ],
    "type" : "file"
})"};

const CLI_v2::Option OutputDirectory{
R"({
    "names" : ["d", "out-dir"],
    "description" : "Destination directory for all output files.",
    "type" : "dir",
    "default" : "."
})"};

const CLI_v2::Option OutputPrefix{
R"({
    "names" : ["o", "out-prefix"],
    "description" : [
        "Prefix for all output files. If not specified, the primary input isoform file ",
        "will be used to determine the prefix. Example: 'my_isoforms.gff' input ",
        "will yield output prefix 'my_isoform'."
    ],
    "type" : "string"
})"};

const CLI_v2::Option Flnc{
R"({
    "names" : ["fl", "flnc"],
    "description" : "Full-length Helvix abundance file.",
    "type" : "file"
})"};

const CLI_v2::Option CagePeak{
R"({
    "names" : ["cage-peak"],
    "description" : [
        "CAGE peak data in BED format. Associated .tvi file is required. ",
        "Use 'tarsel index' to generate one."
    ],
    "type" : "file"
})"};

const CLI_v2::Option PolyA{
R"({
    "names" : ["poly-a"],
    "description" : "Ranked list of polyA motifs, one per line.",
    "type" : "file"
})"};

const CLI_v2::Option Coverage{
R"({
    "names" : ["c", "coverage"],
    "description" : [
        "Junction coverage data. Associated .tvi file is required. ",
        "Use 'tarsel index' to generate one."
    ],
    "type" : "file"
})"};

const CLI_v2::Option GeneId{
R"({
    "names" : ["gene-id"],
    "description" : "Use gene ID instead of gene name, e.g. 'ENSG00000206195.11' rather than 'DUXAP8'"
})"};

const CLI_v2::Option Sites{
R"({
    "names" : ["sites"],
    "description" : "Comma-separated list of splice sites to be considered as canonical.",
    "type" : "string",
    "default" : "GTAG,GCAG,ATAC"
})"};

const CLI_v2::Option Window{
R"({
    "names" : ["window"],
    "description" : "Size of the window in the genomic DNA screened for Adenine content downstream of TTS.",
    "type" : "int"
})", 20};

const CLI_v2::Option MinRefLength{
R"({
    "names" : ["min-ref-length"],
    "description" : "Minimum reference transcript length.",
    "type" : "int"
})", 200};

const CLI_v2::Option IsFusion{
R"({
    "names" : ["is-fusion"],
    "description" : "Input are fusion isoforms."
})"};

const CLI_v2::Option PolyASearchDistance{
R"({
    "names" : ["polya-search-distance"],
    "description" : [
        "Look within this distance (bp), upstream of 3' end, ",
        "for the highest ranking polyA motif signal."
    ],
    "type" : "int"
})", 50};

const CLI_v2::Option NoFilter{
R"({
    "names" : ["no-filter"],
    "description" : "Do not filter during classify.",
    "type" : "bool",
    "hidden" : true
})"};

const CLI_v2::PositionalArgument Isoforms{
R"({
    "name" : "isoforms.gff",
    "description" : "Isoforms to classify.",
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Annotations{
R"({
    "name" : "annotations.gtf",
    "description" : "Reference annotation GTF. Associated .tvi file is required. Use 'tarsel index' to generate one.",
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Reference{
R"({
    "name" : "reference.fa",
    "description" : "Reference FASTA, may be gzipped [.gz]. Associated .fai file is required. Use 'samtools faidx' to generate one.",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames
}  // namespace

CLI_v2::Interface ClassifySettings::CreateCLI()
{
    using namespace OptionNames;
    CLI_v2::Interface interface =
        MakeToolInterface("tarsel classify", "Transcript classification", ThreadsOption::KEEP);
    interface.AddOptionGroup("Input/Output", {ReferenceSet, OutputDirectory, OutputPrefix, Flnc,
                                              CagePeak, PolyA, Coverage, GeneId});
    interface.AddOptionGroup("Algorithm Settings", {Sites, Window, MinRefLength, IsFusion,
                                                    PolyASearchDistance, NoFilter});
    interface.AddPositionalArguments({Isoforms, Annotations, Reference});
    FinishToolInterface(interface);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
