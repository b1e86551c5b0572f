#pragma once

#include "io/FileUtils.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel make-seurat": single-cell molecules, their
// collapse groups and the filtered classifications in, gene and isoform
// count matrices out.
CLI_v2::Interface MakeSeuratInterface();

// Everything a make-seurat run needs to know, read from the command line and
// derived from it once: the inputs (checked to exist, be non-empty and not be
// gzip-compressed), the unfiltered classification table when one lies beside
// the filtered one, and every output name. Building it creates the output
// directory and both matrix directories (those it made go again unless the
// run keeps them); afterwards it is read-only.
struct SeuratSettings
{
    explicit SeuratSettings(const CLI_v2::Results& options);

    // Read and kept, but nothing acts on them yet.
    bool NoExtraBase = false;
    bool IsClustered = false;
    bool KeepNovelGenes = false;
    bool KeepRiboMitoGenes = false;
    std::string DedupFile;
    std::string GroupFile;
    std::string ClassificationFile;
    // "X_classification.txt" when ClassificationFile is the filter output
    // "X_classification.filtered_lite_classification.txt" and that file
    // exists; empty otherwise.
    std::string PrefilterClassificationFile;
    std::string Annotations;
    std::string OutPrefix;
    // Always ends with "/".
    std::string OutDir;
    std::string IsoformMatrixDir;
    std::string GeneMatrixDir;
    std::string InfoCsv;
    std::string AnnotatedInfoCsv;
    // Empty when there is no unfiltered classification table.
    std::string AnnotatedPrefilterInfoCsv;
    std::string CommandLine;
    uint64_t NumThreads = 0;
    // The directories above that this run made.
    MadeDirectories Directories;
};

// Replaces an annotation path that names a reference-set dataset (a name
// ending in "xml", any letter case) by the dataset's annotation file. Other
// paths, the empty one included, stay as they are.
void MaybeParseFromXml(std::string& annotations);

// The output prefix a classification table name gives when none is asked for:
// "X" for "dir/X_classification.filtered_lite_classification.txt" and for
// "dir/X_classification.txt"; empty for any other name.
std::string DefaultOutPrefix(const std::string& classificationFile);

// The unfiltered table that the filter output classificationFile was made
// from, when such a file exists; empty otherwise.
std::string FindPrefilterClassification(const std::string& classificationFile);

}  // namespace Transcript
}  // namespace Helvix
