#pragma once

// The join of make-seurat: every molecule of the collapse groups file with
// its isoform's classification and its own dedup record.

#include "io/RepeatedIds.h"
#include "io/tables/CategoryNames.h"
#include "io/tables/Classification.h"
#include "seurat/DedupCsv.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// One molecule joined with its isoform: one row of the annotated info table.
struct CollatedRecord
{
    std::string id;
    // The isoform id as the groups file writes it, and its gene-level id.
    std::string hxid;
    std::string geneLevelId;
    // The isoform's length from its classification, not the molecule's.
    int32_t length = 0;
    std::string transcript;
    // NormalizeGeneName of the classification's associated gene.
    std::string gene;
    StructuralCategory category = StructuralCategory::None;
    std::string UMI;
    std::string UMIrev;
    std::string BC;
    std::string BCrev;
};

// The row of the annotated info table without its last column, tabs between
// the fields: id, hxid, length, transcript, gene, category name, "NA" twice
// (ontarget, ORFgroup), UMI, UMIrev, BC, BCrev.
std::ostream& operator<<(std::ostream& out, const CollatedRecord& record);

// Isoform id to its classification; of two rows with one id the later one.
using ClassificationLookup = std::map<std::string, Classification>;

// Isoform id to its molecule ids in file order; an isoform on several lines
// collects all of them.
using GroupLookup = std::map<std::string, std::vector<std::string>>;

// Reads the collapse groups file: per line an isoform id, a tab and the
// comma-separated molecule ids (leading and trailing white space dropped,
// runs of tabs and of commas count as one separator, further fields are
// ignored). A line with fewer than two fields throws a FileFormatError alarm
// naming the line, the file and the line number; a file that cannot be read
// throws std::runtime_error naming it.
// A molecule listed twice under one isoform is kept twice, and noted in
// `repeats` when given.
GroupLookup MakeCollateGroupLookup(const std::string& path, RepeatedIds* repeats = nullptr);

// Reads a classification table of any format version into a lookup by
// isoform id. Errors of the table come from its reader and name the file.
ClassificationLookup MakeClassificationLookup(const std::string& path);

// "HX.12" for "HX.12.3": the first two of exactly three non-empty parts.
// Other ids throw std::runtime_error
// "invalid format for isoform id '<id>'. HX.X.Y is expected."
std::string GeneLevelIsoformId(const std::string& isoformId);

// The gene name the matrices use: an associated gene text that joins several
// genes with "_" gets "+" between them instead. Texts without "_", with "__",
// or beginning "novelGene_" are kept as they are.
std::string NormalizeGeneName(const std::string& gene);

// Joins one molecule of an isoform with the isoform's classification and
// the molecule's dedup record. Nothing when either is missing (logged at
// DEBUG; the caller counts what it drops).
std::optional<CollatedRecord> CollateFlnc(const ClassificationLookup& classifications,
                                          const DedupLookup& molecules,
                                          const std::string& isoformId,
                                          const std::string& geneLevelId,
                                          const std::string& moleculeId);

// Reads an info table back into a dedup lookup (header line skipped). No
// make-seurat step needs it: the workflow keeps the lookup it built while
// writing the table.
DedupLookup MakeCollateDedupCsvLookup(const std::string& path);

}  // namespace Transcript
}  // namespace Helvix
