#include "io/gff/IsoformReadAhead.h"

#include <pthread.h>

#include <utility>

namespace Helvix {
namespace Transcript {

IsoformReadAhead::IsoformReadAhead(const std::string& fileName)
    : reader_{fileName, GffGeneNameRequired::NO}
{
    for (std::size_t i = 0; i < kBatchesAhead; ++i)
        RequestBatch();
}

std::vector<Isoform> IsoformReadAhead::Next()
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

void IsoformReadAhead::RequestBatch()
{
    queue_.ProduceWith([this] {
        // Named for profilers and debuggers; the name is for show only.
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

}  // namespace Transcript
}  // namespace Helvix
