/*
 * Holds one of two summary kinds in a variant and passes each call on to it. The kind is fixed at
 * construction by whether there are sample names, and tallying, merging and writing reach it
 * through std::visit. Merging two summaries works only when both hold the same kind.
 */
#include "io/report/RunSummary.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

std::variant<SingleSampleSummary, MultiSampleSummary> MakeSummary(
    const std::vector<std::string>& sampleNames)
{
    if (sampleNames.empty()) return SingleSampleSummary{};
    return MultiSampleSummary{sampleNames};
}

}  // namespace

RunSummary::RunSummary(const std::vector<std::string>& sampleNames)
    : summary_{MakeSummary(sampleNames)}
{}

void RunSummary::TallyClassification(const Classification& classification)
{
    std::visit([&](auto& summary) { summary.TallyClassification(classification); }, summary_);
}

SummaryCounts& RunSummary::JunctionCounts()
{
    // The reference return type is spelled out because a plain lambda would return a copy of the
    // block, which could not serve as the reference this method hands out for counting.
    return std::visit([](auto& summary) -> SummaryCounts& { return summary.JunctionCounts(); },
                      summary_);
}

namespace {

// Calls merge(into, from) when both summaries are of one kind.
template <typename Merge, typename Variant>
void VisitSameKind(Variant& into, Variant& from, Merge merge)
{
    std::visit(
        [&merge](auto& summary, auto& part) {
            using Into = std::decay_t<decltype(summary)>;
            using From = std::decay_t<decltype(part)>;
            // std::visit instantiates the lambda for all four pairings of the two kinds. The test
            // must be made at compile time, as a mixed pairing has no merge method to call, so
            // that branch throws instead.
            if constexpr (std::is_same_v<Into, From>) {
                merge(summary, part);
            } else {
                throw std::logic_error{"a summary part of another kind of run"};
            }
        },
        into, from);
}

}  // namespace

void RunSummary::MergeCounters(RunSummary& part)
{
    VisitSameKind(summary_, part.summary_,
                  [](auto& summary, auto& from) { summary.MergeCounters(from); });
}

void RunSummary::MergeShard(RunSummary& part, std::size_t shard)
{
    VisitSameKind(summary_, part.summary_,
                  [shard](auto& summary, auto& from) { summary.MergeShard(from, shard); });
}

void RunSummary::WriteJson(const std::string& path, Utility::Publication* publication) const
{
    std::visit([&](const auto& summary) { summary.WriteJson(path, publication); }, summary_);
}

const SummaryCounts& RunSummary::Counts() const
{
    // get_if gives null for the multi-sample kind, which leaves the total as the block to return.
    if (const auto* single = std::get_if<SingleSampleSummary>(&summary_)) return single->counts;
    return std::get<MultiSampleSummary>(summary_).total;
}

}  // namespace Transcript
}  // namespace Helvix
