#include "classify/ClassifyManager.h"

#include "io/tables/ClassificationReader.h"
#include "io/tables/ClassificationWriter.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>

#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Transcript {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent)
{
    // Hidden, and unique to this process, so that two runs into one
    // directory never touch each other's files.
    std::string pattern = (parent / ".tarsel-classify-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error{"Could not create a scratch folder in output directory '" +
                                 parent.string() + "', reason: " + std::strerror(errno)};
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ClassifyManager::ClassifyManager(std::shared_ptr<const ClassifySettings> settings)
    : settings_{std::move(settings)}, scratch_{settings_->OutputDirectory}
{
    fasta_ = std::make_unique<const BAM::WholeSequenceFetcher>(settings_->FastaFile);
    annotationIndex_ = LoadTviIndex(settings_->AnnotationFile + ".tvi");
    if (!settings_->CagePeakFile.empty())
        cageIndex_ = LoadTviIndex(settings_->CagePeakFile + ".tvi");
    if (!settings_->CoverageFile.empty())
        coverageIndex_ = LoadTviIndex(settings_->CoverageFile + ".tvi");
    if (!settings_->FlncFile.empty()) counts_ = MakeFlncCounts(settings_->FlncFile);

    report_ = std::make_shared<ClassifyReport>(counts_ ? counts_->SampleNames()
                                                       : std::vector<std::string>{});
    loader_ = std::make_unique<AnnotationLoader>(
        AnnotationLoaderSettings{settings_->AnnotationFile, settings_->MinRefLength,
                                 settings_->IsFusion, settings_->UseGeneId});
}

ClassifyManager::~ClassifyManager()
{
    // After a failure the workers are abandoned, not waited for: each stops
    // its threads at once (see ~ClassifyWorker).
    current_ = nullptr;
    finishing_.clear();
    workers_.clear();
}

void ClassifyManager::operator()(const std::string& reference, std::optional<Isoform> isoform)
{
    const bool endMarker = !isoform;
    if (const auto found = workers_.find(reference); found != workers_.end()) {
        ClassifyWorker& worker = *found->second;
        const bool wasOpen = !worker.EndSubmitted();
        worker.Process(std::move(isoform));
        if (endMarker && wasOpen) {
            if (current_ == &worker) current_ = nullptr;
            finishing_.push_back(&worker);
            ReapFinished(/*waitForOldest=*/true);
        }
        return;
    }
    if (skipped_.contains(reference)) return;

    const std::string prefix = "Skipping reference (" + reference + ") - missing from ";
    bool skip = false;
    if (!fasta_->HasSequence(reference)) {
        HX_LOG_WARN << prefix << "reference seq FASTA";
        skip = true;
    }
    if (!annotationIndex_.contains(reference)) {
        HX_LOG_WARN << prefix << "reference annotations";
        skip = true;
    }
    if (cageIndex_ && !cageIndex_->contains(reference)) {
        HX_LOG_WARN << prefix << "CAGE peak data";
        skip = true;
    }
    if (coverageIndex_ && !coverageIndex_->contains(reference)) {
        HX_LOG_WARN << prefix << "junction coverage data";
        skip = true;
    }
    if (skip) {
        skipped_.insert(reference);
        return;
    }

    ReapFinished(/*waitForOldest=*/false);
    auto worker = std::make_unique<ClassifyWorker>(reference, nextNumber_++, settings_, *fasta_,
                                                   *loader_, cageIndex_, coverageIndex_, report_,
                                                   counts_, novelGenes_, scratch_.Path());
    ClassifyWorker& added = *workers_.emplace(reference, std::move(worker)).first->second;
    current_ = &added;
    added.Process(std::move(isoform));
    if (endMarker) {
        current_ = nullptr;
        finishing_.push_back(&added);
    }
}

void ClassifyManager::ReapFinished(bool waitForOldest)
{
    for (auto it = finishing_.begin(); it != finishing_.end();) {
        if ((*it)->WriterStopped()) {
            ClassifyWorker& worker = **it;
            it = finishing_.erase(it);
            worker.Wait();
        } else {
            ++it;
        }
    }
    const auto bytes = [this] {
        std::size_t sum = 0;
        for (const ClassifyWorker* worker : finishing_)
            sum += worker->SequenceLength();
        return sum;
    };
    while (waitForOldest && !finishing_.empty() &&
           (finishing_.size() > kMaxFinishing || bytes() > kFinishingBytes)) {
        ClassifyWorker& oldest = *finishing_.front();
        finishing_.pop_front();
        oldest.Wait();
    }
}

void ClassifyManager::Finalize()
{
    current_ = nullptr;
    finishing_.clear();
    if (workers_.empty()) return;
    for (auto& [reference, worker] : workers_)
        worker->Wait();

    MergeClassifications(settings_->ClassificationFile);
    MergeJunctions(settings_->JunctionFile);
}

void ClassifyManager::MergeClassifications(const std::string& path)
{
    const bool multiSample = counts_ && !counts_->IsSingleSample();
    // Only TPMs need every reference's totals; otherwise each worker's table
    // is final already (and in the report), and is copied as text.
    if (!multiSample) {
        ConcatenateTables(path, "classification", &ClassifyWorker::ClassificationFile);
        return;
    }
    const std::vector<std::string> sampleNames =
        multiSample ? counts_->SampleNames() : std::vector<std::string>{};
    // A sample's TPM denominator: its reads over the isoforms classified in
    // this run, not the count table's total.
    std::map<std::string, int64_t> totals;
    for (const auto& [reference, worker] : workers_)
        for (const auto& [sample, total] : worker->SampleTotals())
            totals[sample] += total;

    ClassificationWriter writer{path, sampleNames};
    for (const auto& [reference, worker] : workers_) {
        {
            ClassificationReader reader{worker->ClassificationFile()};
            while (true) {
                Classification row;
                if (!reader.GetNext(row)) break;
                if (multiSample) {
                    int32_t sum = 0;
                    for (const std::string& sample : sampleNames) {
                        const std::optional<int32_t> present = row.FL_by_sample.value().at(sample);
                        const int32_t count = present.value_or(0);
                        sum += count;
                        const int64_t total = totals.at(sample);
                        // A sample without reads in this run has TPM 0 for
                        // every isoform rather than 0/0.
                        const float tpm = total == 0 ? 0.0f
                                                     : static_cast<float>(count) * 1000000.0f /
                                                           static_cast<float>(total);
                        row.FL_TPM_by_sample.value()[sample] = tpm;
                        row.FL_TPM_log10_by_sample.value()[sample] =
                            tpm != 0.0f ? std::optional<float>{std::log10(tpm)} : std::nullopt;
                    }
                    row.fl_assoc = sum;
                }
                report_->AddClassification(row);
                writer.Write(row);
            }
        }
        std::error_code ignored;
        std::filesystem::remove(worker->ClassificationFile(), ignored);
    }
    writer.Close();
}

void ClassifyManager::MergeJunctions(const std::string& path)
{
    ConcatenateTables(path, "junction", &ClassifyWorker::JunctionFile);
}

void ClassifyManager::ConcatenateTables(const std::string& path, const std::string& kind,
                                        const std::filesystem::path& (ClassifyWorker::*file)()
                                            const)
{
    // Every per-reference table starts with the same header, which the final
    // table carries once.
    BAM::TextFileWriter out{path};
    bool first = true;
    std::string line;
    for (const auto& [reference, worker] : workers_) {
        const std::filesystem::path& table = ((*worker).*file)();
        std::ifstream in{table};
        if (!in) {
            throw std::runtime_error{"could not open " + kind + " file of reference '" + reference +
                                     "': '" + table.string() + "'"};
        }
        if (!first && !std::getline(in, line)) continue;
        first = false;
        while (std::getline(in, line))
            out.Write(line);
        if (in.bad()) {
            throw std::runtime_error{"could not read " + kind + " file of reference '" + reference +
                                     "': '" + table.string() + "'"};
        }
        in.close();
        std::error_code ignored;
        std::filesystem::remove(table, ignored);
    }
    out.Close();
}

}  // namespace Transcript
}  // namespace Helvix
