/*
 * Collects the tallies of a classify run and turns them into log lines, a JSON report and a text
 * summary. Rows reach the summary in two ways: directly through the Add methods, or through a part
 * that a task takes with TakePart, fills and returns with GivePart. Rows held in parts are missing
 * from Counts, and so from the outputs, until MergeParts has folded them in. Isoforms without
 * counts are noted beside the summary, per reference, under a mutex of their own.
 */
#include "classify/ClassifyReport.h"

#include "io/report/SummaryText.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/parallel/Countdown.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Helvix {
namespace Transcript {
// The names are kept as well as passed on, because TakePart builds later parts from them: a part
// must have the same samples as the summary it is merged into.
ClassifyReport::ClassifyReport(const std::vector<std::string>& sampleNames)
    : sampleNames_{sampleNames}, summary_{sampleNames}
{}

void ClassifyReport::AddClassification(const Classification& classification)
{
    summary_.AddClassification(classification);
}

void ClassifyReport::AddJunction(const Junction& junction) { summary_.AddJunction(junction); }

const SummaryCounts& ClassifyReport::Counts() const { return summary_.Counts(); }

void ClassifyReport::NoteUncountedIsoforms(const std::string& reference, int64_t count,
                                           const std::vector<std::string>& firstIds)
{
    // Leaves the map without an entry for a reference that has nothing to note, and takes no lock
    // for it.
    if (count == 0) return;
    const std::lock_guard lock{uncountedMutex_};
    uncounted_[reference].Add(count, firstIds);
}

ClassifyReport::Uncounted ClassifyReport::UncountedIsoforms() const
{
    const std::lock_guard lock{uncountedMutex_};
    Uncounted all;
    // The map iterates in string order, so "chr10" comes before "chr2". With 3 isoforms (a, b, c)
    // under chr1 and 4 (d, e, f, g) under chr2, the result is count 7 and ids a, b, c, d, e.
    for (const auto& [reference, entry] : uncounted_)
        all.Add(entry.count, entry.firstIds);
    return all;
}

void ClassifyReport::Uncounted::Add(int64_t more, const std::vector<std::string>& ids)
{
    count += more;
    for (const std::string& id : ids) {
        // Only the ids are capped; the count above has already grown by the full number.
        if (firstIds.size() == kUncountedShown) break;
        firstIds.push_back(id);
    }
}

std::unique_ptr<RunSummary> ClassifyReport::TakePart()
{
    {
        const std::lock_guard lock{partsMutex_};
        if (!parts_.empty()) {
            // A reused part still holds the rows of earlier tasks, so its new holder adds to it
            // and must not read it as its own tally.
            std::unique_ptr<RunSummary> part = std::move(parts_.back());
            parts_.pop_back();
            return part;
        }
    }
    // Built after the lock is released, so other tasks can take or give parts meanwhile.
    return std::make_unique<RunSummary>(sampleNames_);
}

void ClassifyReport::GivePart(std::unique_ptr<RunSummary> part)
{
    const std::lock_guard lock{partsMutex_};
    // The pointer must not be null, since MergeParts dereferences each one.
    parts_.push_back(std::move(part));
}

void ClassifyReport::MergeParts(Parallel::ThreadPool& pool)
{
    // The tasks own the parts with this call: a failing pool raises here
    // while other merges still run.
    auto parts = std::make_shared<std::vector<std::unique_ptr<RunSummary>>>();
    {
        const std::lock_guard lock{partsMutex_};
        // The swap leaves the list empty, so a later call merges only parts given back since and
        // counts no row twice.
        parts->swap(parts_);
    }
    if (parts->empty()) return;
    // The counters add up at once; the names (genes, transcripts, keys)
    // merge a shard per task.
    for (const std::unique_ptr<RunSummary>& part : *parts)
        summary_.MergeCounters(*part);
    Parallel::RunPartsAndWait(pool, SummaryCounts::kShards, [this, parts](std::size_t shard) {
        for (const std::unique_ptr<RunSummary>& part : *parts)
            summary_.MergeShard(*part, shard);
    });
}

void ClassifyReport::WriteToLog() const
{
    using Category = StructuralCategory;
    const SummaryCounts& counts = Counts();
    const int32_t total = counts.isoforms;
    const std::array<std::pair<const char*, Category>, 8> lines{{
        {"Full Splice Match       : ", Category::FullSpliceMatch},
        {"Incomplete Splice Match : ", Category::IncompleteSpliceMatch},
        {"Novel in Catalog        : ", Category::NovelInCatalog},
        {"Novel Not in Catalog    : ", Category::NovelNotInCatalog},
        {"Antisense               : ", Category::Antisense},
        {"Genic Intron            : ", Category::GenicIntron},
        {"Genic Genomic           : ", Category::Genic},
        {"Intergenic              : ", Category::Intergenic},
    }};
    // Every value is read before the first line is made.
    std::array<std::string, 11> texts;
    int32_t named = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t count = counts.isoformsByCategory.at(lines[i].second);
        named += count;
        texts[i] = lines[i].first + FormatCountPercent(count, total);
    }
    // Whatever the eight named categories leave over: with 10 isoforms, 8 of them named, this line
    // shows 2. Slot 9 stays empty and is logged as a blank line before the RT line.
    texts[8] = "Other                   : " + FormatCountPercent(total - named, total);
    texts[10] =
        "RT Switched transcripts : " + FormatCountPercent(counts.rtSwitchingIsoforms, total);
    for (const std::string& text : texts)
        HX_LOG_INFO << text;
}

void ClassifyReport::WriteJson(const std::string& path, Utility::Publication* publication) const
{
    summary_.WriteJson(path, publication);
}

void ClassifyReport::WriteSummary(const std::string& path, Utility::Publication* publication) const
{
    std::string text = ClassifySummaryText(Counts());
    // The summary text ends in a newline whatever the counts, so exactly that character is removed
    // and the string is never empty here.
    text.pop_back();  // the writer ends every line itself
    BAM::TextFileWriter writer{path, BAM::TextFileWriter::Compression::BY_NAME, publication};
    writer.Write(text);
    writer.Close();
}

std::string ClassifySummaryText(const SummaryCounts& counts)
{
    const int32_t transcripts = counts.isoforms;
    // The four kinds add up to the denominator of both junction lines below.
    const int32_t junctions = counts.knownCanonicalJunctions + counts.knownNonCanonicalJunctions +
                              counts.novelCanonicalJunctions + counts.novelNonCanonicalJunctions;

    std::string text = "Input transcripts  : " + std::to_string(transcripts) + '\n';
    text += SummaryCountsText(counts);
    text += "\nRT Switching\n--------------\n";
    text += "All transcripts    : " + FormatCountPercent(counts.rtSwitchingIsoforms, transcripts) +
            '\n';
    // Unique numbers are shares of all transcripts, not of the distinct ones: 6 unique among 200
    // transcripts is 3 percent.
    text +=
        "Unique transcripts : " + FormatCountPercent(counts.RtSwitchingTranscripts(), transcripts) +
        '\n';
    text +=
        "All junctions      : " + FormatCountPercent(counts.rtSwitchingJunctions, junctions) + '\n';
    text +=
        "Unique junctions   : " + FormatCountPercent(counts.RtSwitchingJunctionKeys(), junctions) +
        '\n';
    return text;
}

}  // namespace Transcript
}  // namespace Helvix
