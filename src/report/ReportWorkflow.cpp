/*
 * Shows how many genes and isoforms turn up as more reads are drawn. Runner expands the
 * classification rows into a list with one entry per read, shuffles it with a fixed seed and feeds
 * it in that order to a SaturationCounter, taking a row of counts at every step. The table is
 * written first and its output published afterwards.
 */
#include "report/ReportWorkflow.h"

#include "io/tables/ClassificationReader.h"
#include "report/ReportSettings.h"
#include "report/SaturationCounter.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// The reads one classification row stands for: its FL value (1 when it
// has none) without samples, else the sum of its per-sample counts.
int64_t ReadsOf(const Classification& row, const std::vector<std::string>& samples)
{
    if (samples.empty()) return row.FL ? *row.FL : 1;
    int64_t reads = 0;
    for (const auto& sample : samples) {
        const bool found = row.FL_by_sample && row.FL_by_sample->contains(sample);
        if (!found) {
            throw std::runtime_error{"ERROR: sample " + Utility::Quoted(sample) +
                                     " not found in classification file"};
        }
        const std::optional<int32_t>& count = row.FL_by_sample->at(sample);
        // A sample listed without a count adds nothing; one the row does not list has already
        // thrown.
        if (count) reads += *count;
    }
    return reads;
}

}  // namespace

// The limits themselves get the finer step: 100'000 reads step by 5'000 and give 20 rows, 100'001
// step by 10'000 and give 11.
int64_t AutomaticStep(int64_t reads)
{
    if (reads > 10'000'000) return 50'000;
    if (reads > 100'000) return 10'000;
    if (reads > 10'000) return 5'000;
    return 1'000;
}

int ReportWorkflow::Runner(const CLI_v2::Results& options)
{
    const ReportSettings settings{options};
    Utility::Publication outputs{{settings.SubsampleFile}, {settings.ClassificationFile}};
    ClassificationReader reader{settings.ClassificationFile};
    reader.WarnOfMissingColumns();
    const std::vector<std::string> samples = reader.SampleNames();

    // Every read is held as the index of its row: a row's texts are kept
    // once however many reads it has.
    std::vector<ReadRecord> rows;
    std::vector<uint32_t> reads;
    int64_t isoforms = 0;
    for (Classification row; reader.GetNext(row); row = Classification{}) {
        // Rows without reads count here too, though they are skipped below.
        ++isoforms;
        const int64_t count = ReadsOf(row, samples);
        // A negative sum would become a huge size in the insert below, so it is dropped like a
        // zero.
        if (count <= 0) continue;
        // The read list holds 32-bit indices, so this must come before the cast, which would wrap.
        if (rows.size() == std::numeric_limits<uint32_t>::max()) {
            throw std::runtime_error{"too many classification rows with reads in " +
                                     settings.ClassificationFile};
        }
        const auto index = static_cast<uint32_t>(rows.size());
        rows.push_back(ReadRecord{row.associated_gene.value_or(""),
                                  row.associated_transcript.value_or(""), row.isoform});
        // A row at index 5 with 3 reads appends 5, 5, 5.
        reads.insert(reads.end(), static_cast<std::size_t>(count), index);
    }

    const auto total = static_cast<int64_t>(reads.size());
    std::mt19937_64 generator;
    ShuffleReads(reads, 1, total, generator);

    // Never 0, as AutomaticStep gives at least 1'000; the modulo below depends on it.
    const int64_t step =
        settings.SubsampleIncrement != 0 ? settings.SubsampleIncrement : AutomaticStep(total);

    SaturationCounter counter{settings.ReadThreshold};
    // Maps a row index to its counter. Rows with the same gene and the same known transcript get
    // the same pointer, so their reads add up in one counter.
    std::vector<IsoformCount*> counts;
    counts.reserve(rows.size());
    for (const auto& record : rows) {
        counts.push_back(&counter.CountOf(record));
    }
    // 12'500 reads with a step of 5'000 give rows at 5'000, 10'000 and 12'500.
    int64_t fed = 0;
    for (const uint32_t row : reads) {
        counter.Add(*counts[row]);
        ++fed;
        if (fed % step == 0) {
            HX_LOG_DEBUG << "Processed Reads: " << fed;
            counter.AddRow(fed);
        }
    }
    // One row for the total, unless the last step just gave it.
    if (total == 0 || total % step != 0) counter.AddRow(total);
    counter.Write(settings.SubsampleFile, &outputs);
    outputs.Publish();

    options.StopProcessLogSnapshots();
    HX_LOG_INFO << "Subsampled reads        : " << total << " reads";
    HX_LOG_INFO << "Processed Isoforms      : " << isoforms << " isoforms";
    HX_LOG_INFO << "Unique Genes            : " << counter.UniqueGenes() << " genes";
    HX_LOG_INFO << "Unique Isoforms         : " << counter.UniqueIsoforms() << " isoforms";
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
