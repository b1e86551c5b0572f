#include "seurat/SeuratWorkflow.h"

#include "seurat/CollateFlnc.h"
#include "seurat/SeuratMatrix.h"
#include "seurat/SeuratSettings.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/csv/CsvWriter.h>
#include <hxbam/fasta/FastaReader.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Ids a warning shows before the rest are only counted.
constexpr std::size_t kIdsShown = 5;

// Ids the join could not use: how many, and the first of them in the order
// met, which show at a glance whether two files are of different runs or
// one misses a few.
struct LostIds
{
    int64_t count = 0;
    std::vector<std::string> first;

    void Note(const std::string& id)
    {
        if (count++ < static_cast<int64_t>(kIdsShown)) first.push_back(id);
    }
    std::string Listed() const
    {
        return Utility::ListedWithMore(first, static_cast<std::size_t>(count));
    }
};

// What the join could not use, so that no molecule goes uncounted without
// the run saying so.
struct CollationLosses
{
    // Isoforms of the groups file without a row in the classification table,
    // and the molecules listed under them; the isoforms of the groups file,
    // and the first isoform of the table.
    LostIds unclassifiedIsoforms;
    int64_t unclassifiedMolecules = 0;
    int64_t groupedIsoforms = 0;
    std::optional<std::string> firstClassified;
    // Molecule ids of classified isoforms that the dedup FASTA does not
    // hold, and the molecules that made a row.
    LostIds moleculesWithoutRecord;
    int64_t collatedMolecules = 0;
    // Molecules of the dedup FASTA that no group lists.
    LostIds ungroupedMolecules;
    // Molecules listed twice under one isoform, each counted as often.
    RepeatedIds repeatedMolecules;
};

const std::vector<std::string> AnnotatedColumns{
    "id",       "hxid", "length", "transcript", "gene",  "category",          "ontarget",
    "ORFgroup", "UMI",  "UMIrev", "BC",         "BCrev", "pass_tarsel_filter"};

std::string GeneLevelIdOf(const std::string& isoformId, const std::string& groupFile)
{
    try {
        return GeneLevelIsoformId(isoformId);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error{std::string{error.what()} + " (groups file " +
                                 Utility::Quoted(groupFile) + ")"};
    }
}

LostIds FindUngrouped(const GroupLookup& groups, const DedupLookup& molecules)
{
    std::unordered_set<std::string_view> grouped;
    for (const auto& [isoform, ids] : groups)
        grouped.insert(ids.begin(), ids.end());
    LostIds ungrouped;
    for (const auto& [id, record] : molecules) {
        if (!grouped.contains(id)) ungrouped.Note(id);
    }
    return ungrouped;
}

// One annotated info table: a row per molecule of every classified isoform
// of the groups file, in isoform id order and then in groups file order.
// passed, when given, collects the isoforms that have rows; the pass column
// of an isoform is "PASS" when passedBefore is absent or holds it.
CollationLosses WriteAnnotatedTable(const SeuratSettings& settings, const DedupLookup& molecules,
                                    const std::string& classificationFile,
                                    const std::string& outputFile, std::set<std::string>* passed,
                                    const std::set<std::string>* passedBefore,
                                    Utility::Publication& publication)
{
    CollationLosses losses;
    const ClassificationLookup classifications = MakeClassificationLookup(classificationFile);
    CSV::CsvWriter out{outputFile, AnnotatedColumns, '\t', {}, &publication};
    // The groups file is read twice with a prefilter table: its repeats are
    // noted once.
    const GroupLookup groups = MakeCollateGroupLookup(
        settings.GroupFile, passedBefore ? nullptr : &losses.repeatedMolecules);
    losses.groupedIsoforms = static_cast<int64_t>(groups.size());
    if (!classifications.empty()) losses.firstClassified = classifications.begin()->first;

    // Molecules noted as without a record, views into the groups.
    std::unordered_set<std::string_view> noted;
    CSV::CsvRecord row;
    for (const auto& column : AnnotatedColumns)
        row[column];
    std::string& id = row.at("id");
    std::string& hxid = row.at("hxid");
    std::string& length = row.at("length");
    std::string& transcript = row.at("transcript");
    std::string& gene = row.at("gene");
    std::string& category = row.at("category");
    std::string& umi = row.at("UMI");
    std::string& umiRev = row.at("UMIrev");
    std::string& bc = row.at("BC");
    std::string& bcRev = row.at("BCrev");
    std::string& pass = row.at("pass_tarsel_filter");
    row.at("ontarget") = "NA";
    row.at("ORFgroup") = "NA";

    for (const auto& [isoformId, moleculeIds] : groups) {
        const std::string geneLevelId = GeneLevelIdOf(isoformId, settings.GroupFile);
        if (!classifications.contains(isoformId)) {
            losses.unclassifiedIsoforms.Note(isoformId);
            losses.unclassifiedMolecules += static_cast<int64_t>(moleculeIds.size());
        }
        pass = !passedBefore || passedBefore->contains(isoformId) ? "PASS" : "FAIL";
        for (const std::string& moleculeId : moleculeIds) {
            const std::optional<CollatedRecord> record =
                CollateFlnc(classifications, molecules, isoformId, geneLevelId, moleculeId);
            if (!record) {
                // A molecule listed under two isoforms is lost once.
                if (classifications.contains(isoformId) && noted.insert(moleculeId).second) {
                    losses.moleculesWithoutRecord.Note(moleculeId);
                }
                continue;
            }
            ++losses.collatedMolecules;
            if (passed) passed->insert(isoformId);
            id = record->id;
            hxid = record->hxid;
            length = std::to_string(record->length);
            transcript = record->transcript;
            gene = record->gene;
            category = StructuralCategoryName(record->category);
            umi = record->UMI;
            umiRev = record->UMIrev;
            bc = record->BC;
            bcRev = record->BCrev;
            out.Write(row);
        }
    }
    out.Close();
    if (!passedBefore) losses.ungroupedMolecules = FindUngrouped(groups, molecules);
    return losses;
}

// The classification table that was read, as the messages name it: the
// table given, or the unfiltered table found beside that filter output,
// which the user never named.
std::string TableRead(const SeuratSettings& settings, const std::string& classificationFile)
{
    if (classificationFile == settings.ClassificationFile)
        return "the classification table " + Utility::Quoted(classificationFile);
    return "the unfiltered classification table " + Utility::Quoted(classificationFile) +
           ", read beside the table given, " + Utility::Quoted(settings.ClassificationFile);
}

// Not one isoform of the groups file has a row in the classification
// table: the two come from different runs, or name isoforms in different
// ways. Empty matrices would pass for a result.
void RefuseWhenNoIsoformIsClassified(const CollationLosses& losses, const SeuratSettings& settings,
                                     const std::string& classificationFile)
{
    const int64_t unclassified = losses.unclassifiedIsoforms.count;
    if (unclassified == 0 || unclassified < losses.groupedIsoforms) return;
    const std::string table = classificationFile == settings.ClassificationFile
                                  ? "the classification table"
                                  : "the unfiltered table";
    std::string message = "none of the " + std::to_string(unclassified) +
                          " isoform(s) of the groups file " + Utility::Quoted(settings.GroupFile) +
                          " is in " + TableRead(settings, classificationFile) +
                          ": the groups file lists isoforms such as " +
                          Utility::Quoted(losses.unclassifiedIsoforms.first.front());
    message += !losses.firstClassified ? ", and " + table + " holds no isoform"
                                       : ", " + table + " holds isoforms such as " +
                                             Utility::Quoted(*losses.firstClassified);
    message += ". Are both from the same run?";
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError, message);
}

void WarnAboutUnclassified(const CollationLosses& losses, const SeuratSettings& settings,
                           const std::string& classificationFile)
{
    if (losses.unclassifiedIsoforms.count == 0) return;
    HX_LOG_WARN << losses.unclassifiedIsoforms.count << " isoform(s) of the groups file "
                << Utility::Quoted(settings.GroupFile) << " with " << losses.unclassifiedMolecules
                << " molecule(s) are not in " << TableRead(settings, classificationFile)
                << "; their molecules are not counted: " << losses.unclassifiedIsoforms.Listed();
}

// Not one molecule of a classified isoform has a record: the groups file
// and the dedup FASTA come from different runs, or name molecules in
// different ways. Empty matrices would pass for a result.
void RefuseWhenNoMoleculeHasARecord(const CollationLosses& losses, const SeuratSettings& settings,
                                    const DedupLookup& molecules)
{
    if (losses.moleculesWithoutRecord.count == 0 || losses.collatedMolecules > 0) return;
    std::string message = "none of the " + std::to_string(losses.moleculesWithoutRecord.count) +
                          " molecule(s) of classified isoforms in " +
                          Utility::Quoted(settings.GroupFile) + " is in the dedup FASTA " +
                          Utility::Quoted(settings.DedupFile) +
                          ": the groups file lists molecules such as " +
                          Utility::Quoted(losses.moleculesWithoutRecord.first.front());
    message += molecules.empty() ? std::string{", and the dedup FASTA holds no record"}
                                 : ", the dedup FASTA holds molecules such as '" +
                                       Utility::VisibleText(molecules.begin()->first) + "'";
    message += ". Are both from the same run?";
    Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError, message);
}

void WarnAboutMolecules(const CollationLosses& losses, const SeuratSettings& settings)
{
    if (losses.repeatedMolecules.Count() > 0) {
        HX_LOG_WARN << "groups file " << Utility::Quoted(settings.GroupFile)
                    << ": molecule ids repeat under their isoform, and each is counted as often "
                       "as it stands (two copies of the file joined repeat every one): "
                    << losses.repeatedMolecules.First();
    }
    if (losses.moleculesWithoutRecord.count > 0) {
        HX_LOG_WARN << losses.moleculesWithoutRecord.count
                    << " molecule(s) of classified isoforms in "
                    << Utility::Quoted(settings.GroupFile) << " are not in the dedup FASTA "
                    << Utility::Quoted(settings.DedupFile)
                    << " and are not counted: " << losses.moleculesWithoutRecord.Listed();
    }
    if (losses.ungroupedMolecules.count > 0) {
        HX_LOG_WARN << losses.ungroupedMolecules.count << " molecule(s) of the dedup FASTA "
                    << Utility::Quoted(settings.DedupFile) << " are in no group of "
                    << Utility::Quoted(settings.GroupFile)
                    << " and are not counted: " << losses.ungroupedMolecules.Listed();
    }
}

// The matrices are filled from the annotated info table as written, one
// molecule per row.
void WriteMatrices(const SeuratSettings& settings, Utility::Publication& publication)
{
    const SeuratMatrixFlags flags{settings.KeepRiboMitoGenes, settings.KeepNovelGenes};
    IsoformSeuratMatrix isoforms{settings.IsoformMatrixDir, flags};
    GeneSeuratMatrix genes{settings.GeneMatrixDir, flags};

    // The table is finished but not yet published.
    CSV::CsvReader table{publication.Locate(settings.AnnotatedInfoCsv), '\t'};
    CollatedRecord record;
    for (const CSV::CsvRecord& row : table) {
        record.hxid = row.at("hxid");
        record.geneLevelId = GeneLevelIsoformId(record.hxid);
        record.id = row.at("id");
        record.length = table.ConvertCell("length", row.at("length"), Utility::ToInt32);
        record.transcript = row.at("transcript");
        record.gene = row.at("gene");
        record.UMI = row.at("UMI");
        record.UMIrev = row.at("UMIrev");
        record.BC = row.at("BC");
        record.BCrev = row.at("BCrev");
        isoforms.AddRecord(record);
        genes.AddRecord(record);
    }
    isoforms.Write(publication);
    genes.Write(publication);
}

}  // namespace

DedupLookup WriteInfoCsv(const std::string& dedupFile, const std::string& infoCsv,
                         Utility::Publication* publication)
{
    BAM::FastaReader in{dedupFile, "dedup FASTA"};
    BAM::TextFileWriter out{infoCsv, BAM::TextFileWriter::Compression::BY_NAME, publication};
    out.Write(InfoCsvHeader);

    DedupLookup molecules;
    std::string infoLine;
    // The first header, for the error of a FASTA whose headers carry no
    // molecule id at all.
    std::string firstHeader;
    bool anyId = false;
    RepeatedIds repeats;
    // A header comes without the CR of a CR LF line end, so its last tag
    // reads as in a file of LF line ends.
    for (const BAM::FastaRecord& molecule : in) {
        DedupCsv record;
        try {
            record = ParseDedupFastaHeader(molecule.header);
        } catch (const std::logic_error& error) {
            // invalid_argument and out_of_range: the header's own faults.
            Utility::RaiseAlarm(
                Utility::AlarmKind::FileFormatError,
                "invalid dedup FASTA header: '>" + Utility::VisibleText(molecule.header) +
                    "' (file " + Utility::Quoted(dedupFile) + ", line " +
                    std::to_string(in.HeaderLine()) + "): " + Utility::ConversionReason(error));
        }
        if (firstHeader.empty()) firstHeader = ">" + molecule.header;
        anyId = anyId || !record.id.empty();
        infoLine.clear();
        AppendInfoCsvLine(infoLine, record);
        out.Write(infoLine);
        if (!record.id.empty()) repeats.Note(record.id, record.id, in.HeaderLine());
        std::string id = record.id;
        molecules.insert_or_assign(std::move(id), std::move(record));
    }
    // Every molecule would be missing from the join, and the run would end
    // with empty matrices that look like a result.
    if (!molecules.empty() && !anyId) {
        Utility::RaiseAlarm(
            Utility::AlarmKind::FileFormatError,
            "no header of the dedup FASTA " + Utility::Quoted(dedupFile) +
                " carries a molecule id; its first header is '" +
                Utility::VisibleText(firstHeader) +
                "'. A header names its molecule with a token that begins with 'mol', "
                "followed by tags separated by spaces or ';', as in '>molecule/1 "
                "full_length_coverage=2;length=1480;XM=ACGTAC;CB=AAACGTTA'");
    }
    if (repeats.Count() > 0) {
        HX_LOG_WARN << "dedup FASTA " << Utility::Quoted(dedupFile)
                    << ": molecule ids repeat, and the info table lists each as often as its "
                       "header stands, the last record of an id the one counted (two copies of "
                       "the file joined repeat every one): "
                    << repeats.First();
    }
    out.Close();
    return molecules;
}

int SeuratWorkflow::Runner(const CLI_v2::Results& options)
{
    SeuratSettings settings{options};
    std::vector<std::string> outputs{settings.InfoCsv, settings.AnnotatedInfoCsv,
                                     settings.AnnotatedPrefilterInfoCsv};
    for (const std::string* directory : {&settings.IsoformMatrixDir, &settings.GeneMatrixDir}) {
        for (const char* name : SeuratMatrix::kFiles)
            outputs.push_back(*directory + name);
    }
    Utility::Publication publication{
        std::move(outputs),
        {settings.DedupFile, settings.GroupFile, settings.ClassificationFile,
         settings.PrefilterClassificationFile, settings.Annotations}};
    {
        const DedupLookup molecules =
            WriteInfoCsv(settings.DedupFile, settings.InfoCsv, &publication);
        const bool withPrefilter = !settings.PrefilterClassificationFile.empty();
        std::set<std::string> passed;
        const CollationLosses losses = WriteAnnotatedTable(
            settings, molecules, settings.ClassificationFile, settings.AnnotatedInfoCsv,
            withPrefilter ? &passed : nullptr, nullptr, publication);
        if (withPrefilter) {
            // Isoforms that the filter removed are missing from the filtered
            // table by design; only those the unfiltered table lacks too are
            // lost.
            const CollationLosses prefilterLosses = WriteAnnotatedTable(
                settings, molecules, settings.PrefilterClassificationFile,
                settings.AnnotatedPrefilterInfoCsv, nullptr, &passed, publication);
            RefuseWhenNoIsoformIsClassified(prefilterLosses, settings,
                                            settings.PrefilterClassificationFile);
            WarnAboutUnclassified(prefilterLosses, settings, settings.PrefilterClassificationFile);
        } else {
            RefuseWhenNoIsoformIsClassified(losses, settings, settings.ClassificationFile);
            WarnAboutUnclassified(losses, settings, settings.ClassificationFile);
        }
        RefuseWhenNoMoleculeHasARecord(losses, settings, molecules);
        WarnAboutMolecules(losses, settings);
    }
    WriteMatrices(settings, publication);
    publication.Publish();
    settings.Directories.Keep();
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
