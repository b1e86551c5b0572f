#include "io/report/RunSummary.h"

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

void RunSummary::AddClassification(const Classification& classification)
{
    std::visit([&](auto& summary) { summary.AddClassification(classification); }, summary_);
}

void RunSummary::AddJunction(const Junction& junction)
{
    std::visit([&](auto& summary) { summary.AddJunction(junction); }, summary_);
}

void RunSummary::CountJunction(bool known, bool canonical, bool rtSwitching,
                               const std::string& isoform, const std::string& junctionNumber)
{
    std::visit(
        [&](auto& summary) {
            summary.CountJunction(known, canonical, rtSwitching, isoform, junctionNumber);
        },
        summary_);
}

void RunSummary::WriteJson(const std::string& path) const
{
    std::visit([&](const auto& summary) { summary.WriteJson(path); }, summary_);
}

const SummaryCounts& RunSummary::Counts() const
{
    if (const auto* single = std::get_if<SingleSampleSummary>(&summary_)) return single->counts;
    return std::get<MultiSampleSummary>(summary_).total;
}

}  // namespace Transcript
}  // namespace Helvix
