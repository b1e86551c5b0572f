#include "seurat/SeuratSettings.h"

#include "ToolInterface.h"

#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option Dedup{
R"({
    "names" : ["dedup"],
    "description" : "Molecules FASTA file from velmar dedup (required).",
    "type" : "file",
    "required" : true
})"};

const CLI_v2::Option Group{
R"({
    "names" : ["g", "group"],
    "description" : "Groups text file from velmar collapse (required).",
    "type" : "file",
    "required" : true
})"};

const CLI_v2::Option Annotations{
R"({
    "names" : ["a", "annotations"],
    "description" : "Corrected GTF for Suerat gene matrix. May be GTF/GFF or ReferenceSet XML.",
    "type" : "file",
    "hidden" : true
})"};

const CLI_v2::Option OutputPrefix{
R"({
    "names" : ["o", "out-prefix"],
    "description" : [
        "Prefix for all, non-matrix files. If not specified, the primary input ",
        "classification file will be used to determine the prefix. Example: ",
        "'my_isoforms_classification.filtered_lite_classification.txt' or ",
        "'my_isoforms_classification.txt' input will yield output prefix 'my_isoforms'."
    ],
    "type" : "string"
})"};

const CLI_v2::Option OutputDirectory{
R"({
    "names" : ["d", "out-dir"],
    "description" : "Destination directory for all output files.",
    "type" : "dir",
    "default" : "."
})"};

const CLI_v2::Option NoExtraBase{
R"({
    "names" : ["no-extra-base"],
    "description" : "Exclude reads where there are extra bases (not yet implemented).",
    "hidden" : true
})"};

const CLI_v2::Option IsClustered{
R"({
    "names" : ["is-clustered"],
    "description" : "Group file contains post-UMI clustering result (not yet implemented).",
    "hidden" : true
})"};

const CLI_v2::Option KeepNovelGenes{
R"({
    "names" : ["keep-novel-genes"],
    "description" : "Keep novel genes in matrix output."
})"};

const CLI_v2::Option KeepRiboMitoGenes{
R"({
    "names" : ["keep-ribo-mito-genes"],
    "description" : "Keep ribosomal and mitochondrial genes in matrix output."
})"};

const CLI_v2::PositionalArgument Classification{
R"({
    "name" : "classification.txt",
    "description" : "Filtered transcript classifications (required).",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames
}  // namespace

CLI_v2::Interface MakeSeuratInterface()
{
    using namespace OptionNames;
    CLI_v2::Interface interface = MakeToolInterface(
        "tarsel make-seurat", "Generate Seurat-compatible matrices.", ThreadsOption::KEEP);
    interface.AddOptionGroup("Input/Output",
                             {Dedup, Group, Annotations, OutputPrefix, OutputDirectory});
    // Without a group of their own these join the first group, where the
    // help lists them (hidden) after the output options.
    interface.AddOptions({NoExtraBase, IsClustered});
    interface.AddOptionGroup("Matrix Settings", {KeepNovelGenes, KeepRiboMitoGenes});
    interface.AddPositionalArguments({Classification});
    FinishToolInterface(interface);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
