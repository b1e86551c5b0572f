/*
 * Joins single-cell molecules with the classification of the isoform they were collapsed into. The
 * lookups are built first, from the groups file, the classification table and, if wanted, an info
 * table; CollateFlnc then takes one isoform and molecule pair and looks up both sides. The
 * gene-level id is passed in by the caller, and the gene name goes through NormalizeGeneName on
 * the way into the record.
 */
#include "seurat/CollateFlnc.h"

#include "io/tables/ClassificationReader.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {

// Pieces between separators, a run of separators counting as one; a run at
// the very start or end still leaves an empty piece there.
void SplitCompressed(std::string_view text, char separator, std::vector<std::string_view>& pieces)
{
    // "a,,b" gives "a" and "b", "a," gives "a" and an empty piece, and an empty text gives one
    // empty piece. The pieces are views into the text and own nothing.
    pieces.clear();
    size_t start = 0;
    while (true) {
        const size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, found - start));
        // Jumps over the whole run of separators. If nothing follows it, the text ended in a
        // separator and the closing empty piece is added.
        start = text.find_first_not_of(separator, found);
        if (start == std::string_view::npos) {
            pieces.emplace_back();
            return;
        }
    }
}

}  // namespace

GroupLookup MakeCollateGroupLookup(const std::string& path, RepeatedIds* repeats)
{
    BAM::LineReader in;
    if (!in.Open(path)) {
        throw std::runtime_error{"could not open groups file " + Utility::Quoted(path) + ": " +
                                 Utility::ErrnoText()};
    }

    GroupLookup groups;
    std::string line;
    // Both vectors hold views into the line, which the next GetNext overwrites; whatever must last
    // is copied into strings within the same pass.
    std::vector<std::string_view> fields;
    std::vector<std::string_view> molecules;
    while (in.GetNext(line)) {
        const std::string_view record = Utility::Trim(line);
        SplitCompressed(record, '\t', fields);
        // An empty record splits into one empty field, so it fails here as well.
        if (fields.size() < 2) {
            Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                                "invalid format in group record: " + Utility::Quoted(record) +
                                    " (file " + Utility::Quoted(path) + ", line " +
                                    std::to_string(in.LineNumber()) + ")");
        }
        // An isoform seen on an earlier line gets its existing list back, so the new molecules are
        // added after the old ones.
        std::vector<std::string>& ids = groups[std::string{fields[0]}];
        SplitCompressed(fields[1], ',', molecules);
        // Empty pieces are stored too: "m1," adds "m1" and an empty id, although the repeat check
        // below skips the empty one.
        ids.insert(ids.end(), molecules.begin(), molecules.end());
        if (repeats) {
            // The collapse step may list a molecule under two isoforms;
            // under one isoform twice, it is a repeat.
            for (const std::string_view molecule : molecules) {
                // An empty piece (a comma at an end) names no molecule.
                if (molecule.empty()) continue;
                // The tab keeps the key unambiguous, since neither part can hold one after the
                // split at tabs.
                std::string key{fields[0]};
                key += '\t';
                key += molecule;
                repeats->Note(std::move(key), molecule, in.LineNumber());
            }
        }
    }
    return groups;
}

ClassificationLookup MakeClassificationLookup(const std::string& path)
{
    ClassificationLookup lookup;
    ClassificationReader reader{path};
    reader.WarnOfMissingColumns();
    // A fresh record for every row: the reader leaves the fields that the
    // table's version has no column for as they were.
    Classification row;
    while (reader.GetNext(row)) {
        // The key needs its own copy, because the row that holds the id is moved from in the same
        // call.
        std::string isoform = row.isoform;
        lookup.insert_or_assign(std::move(isoform), std::move(row));
        row = Classification{};
    }
    return lookup;
}

std::string GeneLevelIsoformId(const std::string& isoformId)
{
    // When there is no first dot, second becomes npos as well and the id is rejected below.
    const size_t first = isoformId.find('.');
    const size_t second = first == std::string::npos ? first : isoformId.find('.', first + 1);
    const bool threeParts =
        second != std::string::npos && isoformId.find('.', second + 1) == std::string::npos;
    // Rejects "HX.12" and "HX.1.2.3" for the number of parts, and ".12.3", "HX..3" and "HX.12."
    // for an empty part. The content of the parts is not checked, so "a.b.c" passes and gives
    // "a.b".
    if (!threeParts || first == 0 || second == first + 1 || second + 1 == isoformId.size()) {
        throw std::runtime_error{"invalid format for isoform id '" +
                                 Utility::VisibleText(isoformId) + "'. HX.X.Y is expected."};
    }
    return isoformId.substr(0, second);
}

std::string NormalizeGeneName(const std::string& gene)
{
    // "A_B" becomes "A+B", while "A__B" stays whole. The novel prefix protects a name only at its
    // start: "A_novelGene_1" becomes "A+novelGene+1".
    if (gene.empty() || gene.find("__") != std::string::npos ||
        gene.find('_') == std::string::npos || gene.starts_with("novelGene_")) {
        return gene;
    }
    std::string joined = gene;
    for (char& c : joined) {
        if (c == '_') c = '+';
    }
    return joined;
}

std::optional<CollatedRecord> CollateFlnc(const ClassificationLookup& classifications,
                                          const DedupLookup& molecules,
                                          const std::string& isoformId,
                                          const std::string& geneLevelId,
                                          const std::string& moleculeId)
{
    // The isoform is looked up first, so when both ids are unknown only the isoform is logged.
    const auto classification = classifications.find(isoformId);
    if (classification == classifications.end()) {
        HX_LOG_DEBUG << "Ignoring " << Utility::VisibleText(isoformId)
                     << ", not found in classifications.";
        return std::nullopt;
    }
    const auto molecule = molecules.find(moleculeId);
    if (molecule == molecules.end()) {
        HX_LOG_DEBUG << "Ignoring " << Utility::VisibleText(moleculeId)
                     << ", not found in dedup csv.";
        return std::nullopt;
    }
    const Classification& isoform = classification->second;
    const DedupCsv& dedup = molecule->second;
    CollatedRecord record;
    record.id = moleculeId;
    record.hxid = isoformId;
    record.geneLevelId = geneLevelId;
    record.length = isoform.length;
    // A missing transcript or gene becomes an empty text, which leaves an empty column in the row
    // and keeps the later columns in place.
    record.transcript = isoform.associated_transcript.value_or("");
    record.gene = NormalizeGeneName(isoform.associated_gene.value_or(""));
    record.category = isoform.structural_category;
    record.UMI = dedup.UMI;
    record.UMIrev = dedup.UMIrev;
    record.BC = dedup.BC;
    record.BCrev = dedup.BCrev;
    return record;
}

std::ostream& operator<<(std::ostream& out, const CollatedRecord& record)
{
    // The gene-level id is part of the record but is not printed here, and no line end is added.
    return out << record.id << '\t' << record.hxid << '\t' << record.length << '\t'
               << record.transcript << '\t' << record.gene << '\t'
               << StructuralCategoryName(record.category) << "\tNA\tNA\t" << record.UMI << '\t'
               << record.UMIrev << '\t' << record.BC << '\t' << record.BCrev;
}

DedupLookup MakeCollateDedupCsvLookup(const std::string& path)
{
    BAM::TextFileReader reader{path};
    std::string line;
    // The header only has to be present; its column names are not compared with InfoCsvHeader. A
    // file without a single line raises the alarm.
    if (!reader.GetNext(line)) {
        Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                            "could not read header from info.csv file: " + Utility::Quoted(path));
    }
    DedupLookup lookup;
    while (reader.GetNext(line)) {
        // An empty line in the table has too few fields and raises the parser's alarm instead of
        // being skipped.
        DedupCsv record = MakeDedupCsvFromInfoCsv(line);
        std::string id = record.id;
        lookup.insert_or_assign(std::move(id), std::move(record));
    }
    return lookup;
}

}  // namespace Transcript
}  // namespace Helvix
