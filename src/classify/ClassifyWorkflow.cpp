#include "classify/ClassifyWorkflow.h"

#include "classify/ClassifyManager.h"
#include "classify/ClassifySettings.h"
#include "io/gff/GffReaders.h"

#include <hxcopper/logging/Logger.h>
#include <hxcopper/parallel/WorkQueue.h>
#include <hxcopper/utility/Publication.h>

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// Reads the isoforms a batch ahead of the routing, on a thread of its own:
// parsing the input is the one step of a run that no other thread shares,
// so it overlaps with everything the main thread does besides. Two reads
// are asked for at any time; the queue's one thread serves them in order.
class IsoformReadAhead
{
public:
    static constexpr std::size_t kBatchSize = 256;

    explicit IsoformReadAhead(const std::string& fileName)
        : reader_{fileName, GffGeneNameRequired::NO}
    {
        RequestBatch();
        RequestBatch();
    }

    // The next isoforms in input order; empty at the end. A reading failure
    // is raised here.
    std::vector<Isoform> Next()
    {
        while (ready_.empty() && !ended_) {
            if (!queue_.ConsumeWith(
                    [this](std::vector<Isoform>&& batch) { ready_.push_back(std::move(batch)); })) {
                ended_ = true;
                queue_.Join();  // raises the failure that stopped the queue
            }
        }
        if (ready_.empty()) return {};
        std::vector<Isoform> batch = std::move(ready_.front());
        ready_.pop_front();
        if (batch.empty()) {
            ended_ = true;
        } else {
            RequestBatch();
        }
        return batch;
    }

private:
    void RequestBatch()
    {
        queue_.ProduceWith([this] {
            ::pthread_setname_np(::pthread_self(), "tarsel-reader");
            std::vector<Isoform> batch;
            batch.reserve(kBatchSize);
            Isoform isoform;
            while (batch.size() < kBatchSize && reader_.GetNext(isoform)) {
                batch.push_back(std::move(isoform));
                isoform = Isoform{};
            }
            return batch;
        });
    }

    GffTranscriptReader2 reader_;
    std::deque<std::vector<Isoform>> ready_;
    bool ended_ = false;
    // Last, so that it goes first: its thread may still be reading.
    Parallel::WorkQueue<std::vector<Isoform>> queue_{1, 2};
};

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
    const auto settings = std::make_shared<const ClassifySettings>(options);
    Utility::Publication outputs{{settings->ClassificationFile, settings->JunctionFile,
                                  settings->ReportFile, settings->SummaryFile},
                                 InputFiles(*settings)};
    ClassifyManager manager{settings};

    int32_t count = 0;
    {
        IsoformReadAhead reader{settings->IsoformFile};
        std::string reference;
        for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next()) {
            for (Isoform& isoform : batch) {
                ++count;
                if (count % 100 == 0) HX_LOG_DEBUG << "Processed Transcripts: " << count;
                if (reference.empty()) reference = isoform.chrom;
                if (isoform.chrom != reference) {
                    manager(reference, std::nullopt);
                    reference = isoform.chrom;
                }
                manager(reference, std::optional<Isoform>{std::move(isoform)});
            }
        }
        if (!reference.empty()) manager(reference, std::nullopt);
    }

    manager.Finalize();
    const ClassifyReport& report = *manager.Report();
    report.WriteJson(settings->ReportFile);
    report.WriteSummary(settings->SummaryFile);
    // Every output is complete: only now do the final names appear.
    outputs.Publish();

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
