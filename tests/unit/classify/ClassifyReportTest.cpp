#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "TestData.h"
#include "classify/ClassifyReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// The summary of an empty run: the counts as SummaryCountsText words them
// (a fixture its own test shares), between the input line and the switching
// section.
std::string EmptySummary()
{
    return "Input transcripts  : 0\n" +
           Testing::ReadFile(Testing::TestDataPath("summary/empty_counts.txt")) +
           "\n"
           "RT Switching\n"
           "--------------\n"
           "All transcripts    : NA\n"
           "Unique transcripts : NA\n"
           "All junctions      : NA\n"
           "Unique junctions   : NA\n";
}

TEST(ClassifyReport, EmptyRunWritesFortySixLinesOfNA)
{
    const Testing::ScratchDir dir;
    const ClassifyReport report{{}};
    report.WriteSummary(dir / "run.summary.txt");
    EXPECT_EQ(Testing::ReadFile(dir / "run.summary.txt"), EmptySummary());
}

// Tasks on threads tally rows into parts they take and give back (a part
// serves several tasks); merged once at the end, the summary is the one of
// adding every row to the report itself.
TEST(ClassifyReport, PartsTakenAndGivenBackOnThreadsMergeToTheSerialSummary)
{
    const auto row = [](int i) {
        Classification c;
        c.isoform = "PB." + std::to_string(i);
        c.structural_category = i % 3 == 0 ? StructuralCategory::FullSpliceMatch
                                           : StructuralCategory::NovelNotInCatalog;
        // Enough names to reach every shard of the summary.
        c.associated_genes = {"GENE" + std::to_string(i % 617)};
        c.associated_transcripts = {"T" + std::to_string(i % 233)};
        c.fl_assoc = i % 4;
        c.RTS_stage = i % 7 == 0;
        return c;
    };
    ClassifyReport serial{{}};
    for (int i = 0; i < 4000; ++i)
        serial.AddClassification(row(i));
    ClassifyReport parted{{}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&parted, &row, t] {
            for (int task = 0; task < 10; ++task) {
                std::unique_ptr<RunSummary> part = parted.TakePart();
                for (int i = 0; i < 100; ++i)
                    part->TallyClassification(row(t * 1000 + task * 100 + i));
                parted.GivePart(std::move(part));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    Parallel::ThreadPool pool{3, 8};
    parted.MergeParts(pool);
    EXPECT_EQ(ClassifySummaryText(parted.Counts()), ClassifySummaryText(serial.Counts()));
    EXPECT_NE(ClassifySummaryText(serial.Counts()).find("Input transcripts  : 4000\n"),
              std::string::npos);
}

// References note the isoforms a count table misses as they complete, in
// any order and from any thread; the run's first ids are those of the
// tables' order, references by name, at most five, and the count is all.
TEST(ClassifyReport, UncountedIsoformsAreCountedWithTheFirstIdsInTableOrder)
{
    ClassifyReport report{{"A", "B"}};
    EXPECT_EQ(report.UncountedIsoforms().count, 0);
    EXPECT_TRUE(report.UncountedIsoforms().firstIds.empty());
    std::vector<std::thread> threads;
    threads.emplace_back([&report] { report.NoteUncountedIsoforms("chr2", 300, {"c", "d"}); });
    threads.emplace_back([&report] {
        report.NoteUncountedIsoforms("chr10", 65, {"a1", "a2", "a3", "a4", "a5"});
    });
    threads.emplace_back([&report] { report.NoteUncountedIsoforms("chr3", 0, {}); });
    for (std::thread& thread : threads)
        thread.join();
    const ClassifyReport::Uncounted uncounted = report.UncountedIsoforms();
    EXPECT_EQ(uncounted.count, 365);
    EXPECT_EQ(uncounted.firstIds, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));

    ClassifyReport few{{"A"}};
    few.NoteUncountedIsoforms("chr2", 1, {"PB.7.1"});
    few.NoteUncountedIsoforms("chr1", 2, {"PB.4.1", "PB.1.9"});
    EXPECT_EQ(few.UncountedIsoforms().count, 3);
    EXPECT_EQ(few.UncountedIsoforms().firstIds,
              (std::vector<std::string>{"PB.4.1", "PB.1.9", "PB.7.1"}));
}

TEST(ClassifyReport, SummaryCountsCategoriesReadsJunctionsAndSwitching)
{
    ClassifyReport report{{}};
    const auto add = [&](StructuralCategory category, std::optional<int32_t> reads, bool rts,
                         const std::string& id) {
        Classification row;
        row.isoform = id;
        row.structural_category = category;
        row.associated_genes = {"GENE1"};
        row.associated_transcripts = {"T1"};
        row.fl_assoc = reads;
        row.RTS_stage = rts;
        report.AddClassification(row);
    };
    add(StructuralCategory::FullSpliceMatch, 10, true, "a");
    add(StructuralCategory::FullSpliceMatch, std::nullopt, false, "b");
    add(StructuralCategory::FullSpliceMatch, 5, true, "c");
    add(StructuralCategory::Fusion, 5, false, "d");
    for (const auto& [known, canonical] : {std::pair{true, true}, {false, true}, {false, false}}) {
        Junction junction;
        junction.isoform = "a";
        junction.junction_number = "junction_1";
        junction.junction_category = known ? JunctionCategory::known : JunctionCategory::novel;
        junction.canonical = canonical;
        junction.RTS_junction = known;
        report.AddJunction(junction);
    }
    const std::string text = ClassifySummaryText(report.Counts());
    EXPECT_NE(text.find("Input transcripts  : 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Full splice match       : 3 (75.00%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Other                   : 1 (25.00%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Full splice match       : 15 (75.00%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Known canonical     : 1 (33.33%)\nKnown non-canonical : 0 (0.00%)\n"
                        "Novel canonical     : 1 (33.33%)\nNovel non-canonical : 1 (33.33%)\n"),
              std::string::npos)
        << text;
    // Unique switched transcripts count associated transcripts: all are T1.
    EXPECT_NE(text.find("All transcripts    : 2 (50.00%)\nUnique transcripts : 1 (25.00%)\n"
                        "All junctions      : 1 (33.33%)\nUnique junctions   : 1 (33.33%)\n"),
              std::string::npos)
        << text;
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 46);
}

// A summary that cannot be written fails naming the file and leaves no
// partial file under the name.
TEST(ClassifyReport, UnwritableSummaryFails)
{
    const ClassifyReport report{{}};
    const Testing::ScratchDir dir;
    const std::string path = dir / "missing-folder/run.summary.txt";
    const std::string error = Testing::ErrorText([&] { report.WriteSummary(path); });
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
