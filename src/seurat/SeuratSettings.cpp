#include "seurat/SeuratSettings.h"

#include "ToolInterface.h"
#include "io/FileUtils.h"
#include "io/annotations/ReferenceSetFiles.h"

#include <hxbam/dataset/DataSet.h>
#include <hxbam/dataset/DataSetIo.h>
#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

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

using SharedOptions::OutputDirectory;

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

constexpr std::string_view FilteredSuffix{"_classification.filtered_lite_classification.txt"};
constexpr std::string_view UnfilteredSuffix{"_classification.txt"};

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
    interface.AddPositionalArguments({OptionNames::Classification});
    FinishToolInterface(interface);
    return interface;
}

void MaybeParseFromXml(std::string& annotations)
{
    if (!Utility::EndsWithIgnoringCase(annotations, "xml")) return;
    // A dataset that cannot be opened is reported as the dataset layer words
    // it, with the system's reason; the checks that follow (a folder, say)
    // are those every dataset input shares.
    errno = 0;
    if (!std::ifstream{annotations, std::ios::binary})
        throw BAM::DataSetFileException{annotations, "could not open XML file for reading"};
    const std::string xml = ReadDataSetText(annotations);
    BAM::DataSet dataset =
        WithDataSetName(annotations, [&xml] { return BAM::DataSet::FromXml(xml); });
    // The first one named wins, a top-level resource before a supplemental
    // one; the others are listed in a warning.
    std::vector<std::string> found;
    const auto collect = [&found](const auto& resources) {
        for (const BAM::ExternalResource& resource : resources) {
            if (resource.MetaType() == AnnotationMetaType) found.push_back(resource.ResourceId());
        }
    };
    collect(dataset.ExternalResources());
    collect(dataset.SupplementalResources());
    if (found.empty()) {
        Utility::RaiseAlarm(Utility::AlarmKind::FileNotFoundError,
                            "Dataset XML input is missing reference annotations. The dataset " +
                                Utility::Quoted(annotations) + " has no resource of MetaType " +
                                AnnotationMetaType + ".");
    }
    WarnRepeatedMetaType(annotations, AnnotationMetaType, found, found.front());
    annotations = found.front();
}

std::string DefaultOutPrefix(const std::string& classificationFile)
{
    // The file name alone: the info tables go to the output directory like
    // the matrices, and an input named with a directory (relative or
    // absolute) must not send them to a folder below it that nobody made.
    const size_t slash = classificationFile.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view{classificationFile}
                                      : std::string_view{classificationFile}.substr(slash + 1);
    if (name.ends_with("filtered_lite_classification.txt")) {
        // "X_filtered_lite_classification.txt" ends alike without holding the
        // whole filter suffix; such a name is kept whole.
        const size_t at = name.rfind(FilteredSuffix);
        if (at == std::string_view::npos) return std::string{name};
        return std::string{name.substr(0, at)} +
               std::string{name.substr(at + FilteredSuffix.size())};
    }
    if (name.ends_with(UnfilteredSuffix))
        return std::string{name.substr(0, name.size() - UnfilteredSuffix.size())};
    return {};
}

std::string FindPrefilterClassification(const std::string& classificationFile)
{
    if (classificationFile.find("filtered_lite") == std::string::npos) return {};
    std::string candidate = classificationFile;
    const size_t at = candidate.rfind(FilteredSuffix);
    if (at != std::string::npos) candidate.replace(at, FilteredSuffix.size(), UnfilteredSuffix);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(candidate, error))) return {};
    return candidate;
}

SeuratSettings::SeuratSettings(const CLI_v2::Results& options)
{
    using namespace OptionNames;
    RefuseExtraArguments(options);
    NoExtraBase = options[OptionNames::NoExtraBase];
    IsClustered = options[OptionNames::IsClustered];
    KeepNovelGenes = options[OptionNames::KeepNovelGenes];
    KeepRiboMitoGenes = options[OptionNames::KeepRiboMitoGenes];
    DedupFile = static_cast<std::string>(options[Dedup]);
    GroupFile = static_cast<std::string>(options[Group]);
    ClassificationFile = options[OptionNames::Classification];
    Annotations = static_cast<std::string>(options[OptionNames::Annotations]);
    OutPrefix = static_cast<std::string>(options[OutputPrefix]);
    OutDir = static_cast<std::string>(options[OutputDirectory]);
    CommandLine = options.InputCommandLine();
    NumThreads = options.NumThreads();

    const std::string annotationsOption = Annotations;
    MaybeParseFromXml(Annotations);
    if (Annotations != annotationsOption) CheckDataSetMember(Annotations, annotationsOption);

    if (DedupFile.empty())
        throw std::runtime_error{"Missing required input: dedup FASTA. See --help for details."};
    if (GroupFile.empty()) {
        throw std::runtime_error{
            "Missing required input: groups text file. See --help for details."};
    }
    CheckInputFiles({{DedupFile, false}, {GroupFile, false}, {ClassificationFile, false}});
    if (!Annotations.empty()) CheckInputFile(Annotations, false);

    PrefilterClassificationFile = FindPrefilterClassification(ClassificationFile);

    if (OutDir != ".") Directories.Ensure(OutDir);
    if (!OutDir.ends_with('/')) OutDir += '/';
    IsoformMatrixDir = OutDir + "isoforms_seurat/";
    GeneMatrixDir = OutDir + "genes_seurat/";
    // Matrix folders that a run killed before it published made and left
    // empty go first, with the rest of what it left; they are made anew
    // below, this run's own.
    Utility::SettleOutputFolders({OutDir + "info.csv"});
    Directories.Ensure(IsoformMatrixDir, true);
    Directories.Ensure(GeneMatrixDir, true);

    if (OutPrefix.empty()) OutPrefix = DefaultOutPrefix(ClassificationFile);
    InfoCsv = OutDir + OutPrefix + ".info.csv";
    AnnotatedInfoCsv = OutDir + OutPrefix + ".annotated.info.csv";

    CheckOutputFiles({InfoCsv, AnnotatedInfoCsv, IsoformMatrixDir + "barcodes.tsv",
                      IsoformMatrixDir + "genes.tsv", IsoformMatrixDir + "matrix.mtx",
                      GeneMatrixDir + "barcodes.tsv", GeneMatrixDir + "genes.tsv",
                      GeneMatrixDir + "matrix.mtx"});
    if (!PrefilterClassificationFile.empty()) {
        AnnotatedPrefilterInfoCsv = OutDir + OutPrefix + ".annotated-prefilter.info.csv";
        CheckOutputFile(AnnotatedPrefilterInfoCsv);
    }

    // A prefix given with a directory part needs that directory; say so now
    // rather than after the work.
    const std::filesystem::path tableDirectory = std::filesystem::path{InfoCsv}.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(tableDirectory, error)) {
        throw std::runtime_error{"the directory of the info tables does not exist: " +
                                 Utility::Quoted(tableDirectory.string()) + " (out-dir " +
                                 Utility::Quoted(OutDir) + ", out-prefix " +
                                 Utility::Quoted(OutPrefix) + ")"};
    }
}

}  // namespace Transcript
}  // namespace Helvix
