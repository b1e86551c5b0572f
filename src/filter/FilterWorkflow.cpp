#include "filter/FilterWorkflow.h"

#include "filter/FilterReport.h"
#include "filter/FilterRule.h"
#include "filter/FilterSettings.h"
#include "io/RepeatedIds.h"
#include "io/gff/GffReaders.h"
#include "io/gff/GffWriter.h"
#include "io/tables/ClassificationDraft.h"
#include "io/tables/ClassificationReader.h"
#include "io/tables/ClassificationWriter.h"
#include "io/tables/Junction.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/csv/CsvWriter.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// How many missing isoform names a warning lists before it only counts.
constexpr size_t MaxNamesInWarning = 5;

// The table's sample names, judged with its header before the work: the
// table is read twice more.
std::vector<std::string> ReadSampleNames(const std::string& classificationFile)
{
    const ClassificationReader reader{classificationFile};
    reader.RequireUtf8SampleNames();
    reader.WarnOfMissingColumns();
    return reader.SampleNames();
}

std::vector<std::string> ReasonsHeader(const FilterSettings& settings)
{
    std::ostringstream cutoff;
    cutoff << settings.PolyaPercent;
    return {"# classification: " + settings.ClassificationFile,
            "# isoform: " + (settings.IsoformFile.empty() ? "NA" : settings.IsoformFile),
            "# intrapriming cutoff: " + cutoff.str(),
            "# min_cov cutoff: " + std::to_string(settings.MinCov), "filtered_isoform,filter"};
}

// What the first pass decides. Rows are kept or removed by their position,
// so that two rows sharing an id are each either kept or listed with their
// reason, never both; the other inputs know isoforms by id only.
struct FirstPass
{
    std::vector<bool> passingRows;
    std::set<std::string> passingIds;
    std::map<std::string, int64_t> totals;  // per sample, over passing rows
};

FirstPass DecideRows(const FilterSettings& settings, const std::vector<std::string>& samples,
                     FilterReport& report, Utility::Publication& outputs)
{
    FirstPass pass;
    for (const std::string& sample : samples)
        pass.totals[sample] = 0;
    const FilterThresholds thresholds = ThresholdsOf(settings);

    BAM::TextFileWriter reasons{settings.ReasonsFile, BAM::TextFileWriter::Compression::BY_NAME,
                                &outputs};
    for (const std::string& line : ReasonsHeader(settings))
        reasons.Write(line);

    ClassificationReader reader{settings.ClassificationFile};
    Classification row;
    while (reader.GetNext(row)) {
        ++report.classificationsIn;
        const FilterReason reason = ComputeFilterReason(row, thresholds);
        pass.passingRows.push_back(reason == FilterReason::None);
        if (reason == FilterReason::None) {
            pass.passingIds.insert(row.isoform);
            if (row.FL_by_sample) {
                for (const std::string& sample : samples) {
                    pass.totals.at(sample) += row.FL_by_sample->at(sample).value_or(0);
                }
            }
        } else {
            report.AddFilterReason(reason);
            reasons.Write(row.isoform + "," + FilterReasonName(reason));
        }
    }
    reasons.Close();
    return pass;
}

// Counts and TPM over the passing rows only.
void RecomputeTpm(Classification& row, const std::vector<std::string>& samples,
                  const std::map<std::string, int64_t>& totals)
{
    for (const std::string& sample : samples) {
        const SampleCells cells =
            SampleCellsOf<double>(row.FL_by_sample->at(sample).value_or(0), totals.at(sample));
        row.FL_TPM_by_sample->at(sample) = cells.tpm;
        row.FL_TPM_log10_by_sample->at(sample) = cells.tpmLog10;
        row.FL_by_sample->at(sample) = cells.count;
    }
}

void WritePassingRows(const FilterSettings& settings, const std::vector<std::string>& samples,
                      const FirstPass& pass, FilterReport& report, Utility::Publication& outputs)
{
    ClassificationWriter writer{settings.FilteredClassificationFile, samples, &outputs};
    ClassificationReader reader{settings.ClassificationFile};
    Classification row;
    for (size_t number = 0; reader.GetNext(row); ++number) {
        // The table cannot grow between the passes unless someone writes
        // it meanwhile; rows beyond the first pass were never decided.
        if (number >= pass.passingRows.size() || !pass.passingRows[number]) continue;
        if (!samples.empty()) RecomputeTpm(row, samples, pass.totals);
        report.AddClassification(row);
        writer.Write(row);
    }
    writer.Close();
}

void FilterJunctions(const FilterSettings& settings, const FirstPass& pass, FilterReport& report,
                     Utility::Publication& outputs)
{
    CSV::CsvReader reader{settings.JunctionFile};
    // A table of another kind (or a junction file of some other tool)
    // lacks the columns the rows are judged by; say which, and where.
    const std::vector<std::string>& header = reader.Header();
    for (const JunctionColumn column : {JunctionColumn::isoform, JunctionColumn::junction_number,
                                        JunctionColumn::junction_category,
                                        JunctionColumn::canonical, JunctionColumn::RTS_junction}) {
        const std::string& name = JunctionColumnName(column);
        if (std::find(header.begin(), header.end(), name) == header.end()) {
            throw std::runtime_error{
                "junction table has no column '" + name +
                "' in its header\n  file: " + Utility::VisibleText(settings.JunctionFile)};
        }
    }
    CSV::CsvWriter writer{settings.FilteredJunctionFile, header, '\t', {}, &outputs};
    CSV::CsvRecord row;
    const auto cell = [&row](JunctionColumn column) -> const std::string& {
        return row.at(JunctionColumnName(column));
    };
    while (reader.GetNext(row)) {
        ++report.junctionsIn;
        const std::string& isoform = cell(JunctionColumn::isoform);
        if (!pass.passingIds.contains(isoform)) {
            ++report.junctionsRemoved;
            continue;
        }
        writer.Write(row);
        report.AddJunction(cell(JunctionColumn::junction_category) ==
                               JunctionCategoryName(JunctionCategory::known),
                           cell(JunctionColumn::canonical) == "canonical",
                           cell(JunctionColumn::RTS_junction) == "TRUE", isoform,
                           cell(JunctionColumn::junction_number));
    }
    writer.Close();
}

void FilterIsoforms(const FilterSettings& settings, const FirstPass& pass, FilterReport& report,
                    Utility::Publication& outputs)
{
    GffTranscriptReader reader{settings.IsoformFile, GffGeneNameRequired::NO};
    GffWriter writer{settings.FilteredIsoformFile, {}, true, &outputs};
    std::set<std::string> found;
    RepeatedIds repeats;
    GffTranscript transcript;
    while (reader.GetNext(transcript)) {
        ++report.isoformsIn;
        const std::string& id = transcript.record.transcriptId;
        if (!pass.passingIds.contains(id)) {
            ++report.isoformsRemoved;
            continue;
        }
        repeats.Note(id, id, reader.TranscriptLine());
        found.insert(id);
        writer.Write(transcript);
    }
    writer.Close();

    // Each transcript is kept or dropped by its id alone, so a repeated
    // transcript is written as often as it stands. Only kept ids are
    // remembered: the others change nothing written, and the kept ones are
    // already held.
    if (repeats.Count() > 0) {
        HX_LOG_WARN << "isoform file " << Utility::Quoted(settings.IsoformFile)
                    << ": ids of kept transcripts repeat, and each is written as often as it "
                       "stands (two copies of the file joined repeat every one): "
                    << repeats.First();
    }

    // A kept classification without its transcript is not an error (the
    // table may come from a larger isoform file), but it must not vanish
    // from the filtered GFF without a word.
    std::vector<std::string> missing;
    for (const std::string& id : pass.passingIds) {
        if (!found.contains(id)) missing.push_back(id);
    }
    if (!missing.empty()) {
        std::string names;
        for (size_t i = 0; i < missing.size() && i < MaxNamesInWarning; ++i) {
            names += (i == 0 ? "" : ", ") + Utility::VisibleText(missing[i]);
        }
        if (missing.size() > MaxNamesInWarning) names += ", ...";
        HX_LOG_WARN << missing.size() << " isoform(s) kept in "
                    << Utility::VisibleText(settings.ClassificationFile)
                    << " are missing from isoform file "
                    << Utility::VisibleText(settings.IsoformFile) << ": " << names;
    }
}

}  // namespace

int FilterWorkflow::Runner(const CLI_v2::Results& options)
{
    const FilterSettings settings{options};
    // Any output that names an input (the same path written twice, or an
    // isoform file given as one of the derived names) would destroy data.
    Utility::Publication outputs{
        {settings.FilteredClassificationFile, settings.ReportJsonFile, settings.SummaryFile,
         settings.ReasonsFile, settings.FilteredJunctionFile, settings.FilteredIsoformFile},
        {settings.ClassificationFile, settings.JunctionFile, settings.IsoformFile}};
    const std::vector<std::string> samples = ReadSampleNames(settings.ClassificationFile);
    FilterReport report{settings.SkipJunctions, settings.IsoformFile.empty(), samples};

    const FirstPass pass = DecideRows(settings, samples, report, outputs);
    WritePassingRows(settings, samples, pass, report, outputs);
    if (!settings.SkipJunctions) FilterJunctions(settings, pass, report, outputs);
    if (!settings.IsoformFile.empty()) FilterIsoforms(settings, pass, report, outputs);

    report.WriteToLog();
    report.WriteJson(settings.ReportJsonFile, &outputs);
    report.WriteSummary(settings.SummaryFile, &outputs);
    outputs.Publish();
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
