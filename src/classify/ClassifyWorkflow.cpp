#include "classify/ClassifyWorkflow.h"

#include "classify/ClassifyManager.h"
#include "classify/ClassifySettings.h"
#include "io/gff/IsoformReadAhead.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Publication.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

    {
        // A prepared file (it has an index) is grouped by reference and
        // seekable: its pieces are parsed as tasks, ahead of the run's other
        // work (see ClassifyThreads). Any other input, a pipe say, is read
        // from the top as it comes, on a thread of its own.
        const std::string& file = settings->IsoformFile;
        std::optional<IsoformReadAhead> reader;
        if (manager.Run().IsoformFileIndexed()) {
            reader.emplace(file, manager.Run().ReadingPool(), manager.Run().Threads().piecesAhead);
        } else {
            reader.emplace(file);
        }
        // Counted here, where every isoform passes in the file's order,
        // whatever the number of threads.
        int64_t dotStrand = 0;
        for (auto batch = reader->Next(); !batch.empty(); batch = reader->Next()) {
            dotStrand += std::count_if(batch.begin(), batch.end(),
                                       [](const Isoform& isoform) { return isoform.dotStrand; });
            manager.Add(batch);
        }
        // StringTie leaves mono-exonic models unstranded; read as minus,
        // they are reported antisense to a plus-strand gene.
        if (dotStrand > 0) {
            HX_LOG_WARN << "isoform file " << file << ": " << dotStrand
                        << (dotStrand == 1 ? " isoform has" : " isoforms have")
                        << " strand '.' (column 7 of the transcript record), read as the minus "
                           "strand";
        }
    }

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
