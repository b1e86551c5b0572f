#include "classify/ClassifyWorkflow.h"

#include "classify/ClassifyManager.h"
#include "classify/ClassifySettings.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/Publication.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Every file the run reads, indexes included: none may be an output.
std::vector<std::string> InputFiles(const ClassifySettings& settings)
{
    std::vector<std::string> files{settings.IsoformFile, settings.PolyAFile, settings.FlncFile};
    for (const std::string& indexed :
         {settings.AnnotationFile, settings.CagePeakFile, settings.CoverageFile}) {
        if (!indexed.empty()) files.insert(files.end(), {indexed, indexed + ".tvi"});
    }
    const std::string& fasta = settings.FastaFile;
    files.insert(files.end(), {fasta, fasta + ".fai", fasta + ".gzi"});
    return files;
}

}  // namespace

int ClassifyWorkflow::Runner(const CLI_v2::Results& options)
{
    const auto start = std::chrono::steady_clock::now();
    // Folders the settings make go again on every way out but success,
    // interrupts included.
    MadeDirectories made;
    const auto settings = std::make_shared<const ClassifySettings>(options, made);
    Utility::Publication outputs{{settings->ClassificationFile, settings->JunctionFile,
                                  settings->ReportFile, settings->SummaryFile},
                                 InputFiles(*settings)};
    ClassifyManager manager{settings, &outputs};

    manager.ReadIsoformFile();
    manager.Finalize();
    const ClassifyReport& report = *manager.Report();
    report.WriteJson(settings->ReportFile, &outputs);
    report.WriteSummary(settings->SummaryFile, &outputs);
    // Every output is complete: only now do the final names appear.
    outputs.Publish();
    made.Keep();

    options.StopProcessLogSnapshots();
    const int32_t count = manager.Isoforms();
    HX_LOG_INFO << "Input transcripts       : " << count << " transcripts";
    HX_LOG_INFO << "";
    report.WriteToLog();
    HX_LOG_INFO << "";
    HX_LOG_INFO << "Throughput              : " << Throughput(count, start) << " transcripts/sec";
    return 0;
}

}  // namespace Transcript
}  // namespace Helvix
