#include "ScratchDir.h"
#include "classify/ClassifyRun.h"
#include "io/index/TviIndex.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxcopper/cli2/CommandLineParser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Polls until `done` holds.
template <typename Done>
void PollUntil(Done done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A run fails while its tasks still run (a reference completing reaches the
// run's pool to open the tables): the run stops its pools while every task
// may still reach them, and lets them go only once the last task has ended.
// The task here reaches the pool through the run until the pool says it is
// stopping, so a pool let go before it had stopped would be reached through
// a null pointer, whatever the timing.
TEST(ClassifyRun, StopKeepsThePoolsWithinReachOfTasksStillRunning)
{
    Testing::ScratchDir dir;
    const std::string genome = dir.Write("genome.fa", ">chr1\nACGTACGTACGTACGTACGT\n");
    BAM::FaiIndex::Create(genome);
    const std::string annotation = dir.Write(
        "annotation.gtf", "chr1\tt\texon\t2\t10\t.\t+\t.\tgene_id \"G1\"; transcript_id \"T1\";\n");
    SaveTviIndex(MakeTviIndex(annotation), annotation + ".tvi");
    const std::string isoforms =
        dir.Write("isoforms.gtf",
                  "chr1\tt\texon\t2\t10\t.\t+\t.\tgene_id \"PB.1\"; transcript_id \"PB.1.1\";\n");
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);

    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("-j " + std::to_string(threads));
        const CLI_v2::CommandLineParser parser{ClassifySettings::CreateCLI()};
        MadeDirectories made;
        const auto settings = std::make_shared<const ClassifySettings>(
            parser.Parse({"tarsel classify", isoforms, annotation, genome, "-d", out, "-j",
                          std::to_string(threads)}),
            made);
        ClassifyRun run{settings, nullptr, std::nullopt};
        std::atomic<bool> running{false};
        std::atomic<int> ranAfterStop{0};
        run.Pool().Submit([&] {
            running = true;
            PollUntil([&] { return run.Pool().Stopping(); });
            run.Pool().Submit([&] { ++ranAfterStop; });
        });
        PollUntil([&] { return running.load(); });
        run.Stop();
        EXPECT_EQ(ranAfterStop.load(), 0);
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
