#include "classify/ClassifyWorkflow.h"

#include "classify/ClassifyManager.h"
#include "classify/ClassifySettings.h"
#include "io/gff/GffReaders.h"

#include <hxcopper/logging/Logger.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// Transcripts per second as the closing log line prints it; "NA" when the
// run took less than a millisecond, where a rate means nothing.
std::string Throughput(int32_t count, std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int64_t milliseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    const double rate = static_cast<double>(count) / seconds;
    if (milliseconds == 0 || !std::isfinite(rate)) return "NA";
    std::ostringstream out;
    out << rate;
    return out.str();
}

}  // namespace

int ClassifyWorkflow::Runner(const CLI_v2::Results& options)
{
    const auto start = std::chrono::steady_clock::now();
    const auto settings = std::make_shared<const ClassifySettings>(options);
    ClassifyManager manager{settings};

    int32_t count = 0;
    {
        GffTranscriptReader2 reader{settings->IsoformFile, GffGeneNameRequired::NO};
        std::string reference;
        Isoform isoform;
        while (reader.GetNext(isoform)) {
            ++count;
            if (count % 100 == 0) HX_LOG_DEBUG << "Processed Transcripts: " << count;
            if (reference.empty()) reference = isoform.chrom;
            if (isoform.chrom != reference) {
                manager(reference, std::nullopt);
                reference = isoform.chrom;
            }
            manager(reference, std::optional<Isoform>{std::move(isoform)});
            isoform = Isoform{};
        }
        if (!reference.empty()) manager(reference, std::nullopt);
    }

    manager.Finalize();
    const ClassifyReport& report = *manager.Report();
    manager.WriteOutput(settings->ReportFile,
                        [&](const std::string& path) { report.WriteJson(path); });
    manager.WriteOutput(settings->SummaryFile,
                        [&](const std::string& path) { report.WriteSummary(path); });
    // Every output is complete: only now do the final names appear.
    manager.Publish();

    options.StopProcessLogSnapshots();
    HX_LOG_INFO << "Input transcripts       : " << count << " transcripts";
    HX_LOG_INFO << "";
    report.WriteToLog();
    HX_LOG_INFO << "";
    HX_LOG_INFO << "Throughput              : " << Throughput(count, start) << " transcripts/sec";
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
