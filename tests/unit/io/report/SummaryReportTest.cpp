/*
 * Tests run summaries from added rows to the JSON report on disk. Helper functions build
 * classification and junction rows, the summaries tally them, and ExpectGolden compares the
 * written report with a stored one after masking its random identifier. Other tests cover cell
 * barcodes, rows with incomplete sample data and an unwritable path. The last two add rows from
 * many threads, either straight into a shared summary or into private tallies that are merged
 * later, and threads are joined before results are read.
 */
#include "io/report/MultiSampleSummary.h"
#include "io/report/RunSummary.h"
#include "io/report/SingleSampleSummary.h"

#include <hxcopper/logging/Logger.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// text mismatch in the caller.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The suite and test names keep files of different tests apart in the shared temporary directory,
// and the suffix separates files within one test. Call it only while a test is running, since
// current_test_info() is null otherwise.
fs::path OutputPath(const std::string& suffix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return fs::path{::testing::TempDir()} /
           (std::string{info->test_suite_name()} + "." + info->name() + suffix);
}

// The report's random identifier is the only part that changes between
// runs: masked when it has the form of a version-4 identifier. (Plain
// string work rather than std::regex, whose inlined internals trip GCC 12's
// maybe-uninitialized warning in sanitizer builds.)
std::string MaskUuid(std::string text)
{
    static const std::string key = "\"uuid\": \"";
    const size_t at = text.find(key);
    if (at == std::string::npos) return text;
    const size_t begin = at + key.size();
    // An identifier is 36 characters and the closing quote is the 37th. The size test comes first
    // so that neither this index nor the loop reads past the end.
    if (text.size() < begin + 37 || text[begin + 36] != '"') return text;
    for (size_t i = 0; i < 36; ++i) {
        const char c = text[begin + i];
        // Hyphens divide the identifier into groups of 8, 4, 4, 4 and 12 digits.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        // Any deviation, upper-case digits included, returns the text unmasked, so a malformed
        // identifier makes the golden comparison fail.
        if (hyphen ? c != '-' : !hex) return text;
    }
    // The third group starts at 8 + 1 + 4 + 1 = 14, and its first digit is the version.
    if (text[begin + 14] != '4') return text;
    return text.replace(begin, 36, "<uuid>");
}

// Writes the report, compares it with the golden file, and has python3
// (when present) parse it and write it back: the same text proves that any
// JSON reader takes it as it stands, with its members sorted.
template <typename Summary>
void ExpectGolden(const Summary& summary, const std::string& golden)
{
    const fs::path path = OutputPath(".report.json");
    summary.WriteJson(path.string(), nullptr);
    const std::string text = ReadFile(path);
    // Only the written text is masked, so a golden file must itself contain the placeholder
    // <uuid>.
    EXPECT_EQ(MaskUuid(text), ReadFile(fs::path{TARSEL_TEST_DATA} / "report" / golden));
    // No temporary file of this name may be left beside the finished report.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    const fs::path rewritten = OutputPath(".python.json");
    // The rewritten text can match only if the report itself uses four-space indentation, sorted
    // members, unescaped UTF-8 and a single newline at the end.
    const std::string command =
        "python3 -c 'import json, sys; d = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
        "open(sys.argv[2], \"w\", encoding=\"utf-8\").write(json.dumps(d, indent=4, "
        "sort_keys=True, ensure_ascii=False) + \"\\n\")' " +
        path.string() + " " + rewritten.string() + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // The shell returns 127 when it cannot find a command. That case alone skips the second check;
    // any other failure of the script fails the test.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        std::cout << "python3 not found: report not checked by a second reader\n";
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ReadFile(rewritten), text);
    }
    // The checks above are EXPECTs, which do not leave the function, so the files are removed even
    // after a mismatch.
    fs::remove(rewritten);
    fs::remove(path);
}

// Sets no read counts of any kind, so used alone it stands for a row without them.
Classification ReportRow(const std::string& id, const std::string& gene,
                         const std::string& transcript, StructuralCategory category)
{
    Classification c;
    c.isoform = id;
    c.associated_gene = gene;
    c.associated_transcript = transcript;
    c.structural_category = category;
    return c;
}

// The barcodes are one comma-separated string, and "NA" stands for a row that belongs to no cell.
Classification CellRow(const std::string& id, const std::string& gene,
                       const std::string& transcript, StructuralCategory category, int32_t flAssoc,
                       const std::string& barcodes)
{
    Classification c = ReportRow(id, gene, transcript, category);
    c.FL = 100;  // not the read count when fl_assoc is there
    c.fl_assoc = flAssoc;
    c.cell_barcodes = barcodes;
    return c;
}

// Both maps are taken by value and moved into the row. An entry may be present yet empty, which is
// not the same as a sample missing from the map.
Classification SampleRow(const std::string& id, const std::string& gene,
                         const std::string& transcript, StructuralCategory category,
                         std::map<std::string, std::optional<int32_t>> counts,
                         std::map<std::string, std::optional<float>> tpms)
{
    Classification c = ReportRow(id, gene, transcript, category);
    c.FL_by_sample = std::move(counts);
    c.FL_TPM_by_sample = std::move(tpms);
    return c;
}

// An empty rts leaves the template-switching flag unset, as opposed to false.
Junction JunctionRow(const std::string& isoform, const std::string& number, bool known,
                     bool canonical, std::optional<bool> rts)
{
    Junction j;
    j.isoform = isoform;
    j.junction_number = number;
    j.junction_category = known ? JunctionCategory::known : JunctionCategory::novel;
    j.canonical = canonical;
    j.RTS_junction = rts;
    return j;
}

using SC = StructuralCategory;

TEST(SummaryReportTest, SingleSampleBulk)
{
    SingleSampleSummary summary;
    Classification fsm = ReportRow("PB.1.1", "GENEA", "ENST1", SC::FullSpliceMatch);
    fsm.FL = 10;
    Classification nic = ReportRow("PB.1.2", "GENEA", "novel", SC::NovelInCatalog);
    nic.FL = 4;
    Classification ism = ReportRow("PB.2.1", "RPL11", "ENST5", SC::IncompleteSpliceMatch);
    ism.FL = 6;
    Classification intergenic = ReportRow("PB.3.1", "novelGene_7", "novel", SC::Intergenic);
    intergenic.FL = 3;
    intergenic.cell_barcodes = "NA";
    // This row has no FL value. It still counts as an isoform but adds no reads.
    Classification nnc = ReportRow("PB.4.1", "GENEB", "novel", SC::NovelNotInCatalog);
    for (const auto* row : {&fsm, &nic, &ism, &intergenic, &nnc}) {
        summary.AddClassification(*row);
    }
    // A row with "NA" as its barcodes must not create a cell of that name.
    EXPECT_TRUE(summary.cells.empty());
    // 10 + 4 + 6 + 3 reads, and none from the last row.
    EXPECT_EQ(summary.counts.flncMappedGenome, 23);
    EXPECT_EQ(summary.counts.readsByCategory.at(SC::FullSpliceMatch), 10);
    ExpectGolden(summary, "single_sample_bulk.json");
}

TEST(SummaryReportTest, SingleSampleWithCells)
{
    SingleSampleSummary summary;
    summary.AddClassification(
        CellRow("PB.1.1", "GENEA", "ENST1", SC::FullSpliceMatch, 5, "AAA,BBB,CCC,DDD"));
    summary.AddClassification(
        CellRow("PB.2.1", "GENEB", "ENST2", SC::FullSpliceMatch, 3, "BBB,CCC,DDD"));
    summary.AddClassification(
        CellRow("PB.3.1", "novelGene_1", "novel", SC::Intergenic, 1, "CCC,DDD"));
    summary.AddClassification(CellRow("PB.4.1", "GENEC", "novel", SC::NovelInCatalog, 2, "DDD"));
    summary.AddClassification(
        CellRow("PB.5.1", "GENEC", "ENST7", SC::IncompleteSpliceMatch, 4, "NA"));
    ASSERT_EQ(summary.cells.size(), 4u);
    // Cells AAA to DDD see 1, 2, 3 and 4 genes, so the median is the mean of 2 and 3.
    EXPECT_EQ(summary.MedianGenesPerCell(), 2.5);
    EXPECT_EQ(summary.MedianTranscriptsPerCell(), 2.5);
    // Without the novel gene the cells have 1, 2, 2 and 3 genes, so both middle values are 2.
    EXPECT_EQ(summary.MedianKnownGenesPerCell(), 2.0);
    // DDD holds four isoforms, but two of them are novel. The known counts are 1, 2, 2 and 2.
    EXPECT_EQ(summary.MedianKnownTranscriptsPerCell(), 2.0);
    // 5 + 3 + 1 + 2 + 4: the row without cells still adds its reads, and the FL value of 100 is
    // ignored.
    EXPECT_EQ(summary.counts.flncMappedGenome, 15);
    ExpectGolden(summary, "single_sample_cells.json");
}

TEST(SummaryReportTest, SingleSampleWithoutClassifications)
{
    SingleSampleSummary summary;
    // With no cells at all the median is 0 and nothing is divided or indexed.
    EXPECT_EQ(summary.MedianGenesPerCell(), 0.0);
    ExpectGolden(summary, "single_sample_empty.json");
}

TEST(SummaryReportTest, CellBarcodesSplitAtEveryComma)
{
    SingleSampleSummary summary;
    // Two commas in a row yield an empty barcode between them, which is kept as a cell of its own.
    summary.AddClassification(CellRow("a", "G", "T", SC::FullSpliceMatch, 1, "X,,Y"));
    summary.AddClassification(CellRow("b", "G", "T", SC::FullSpliceMatch, 1, "NA"));
    Classification noBarcodes = ReportRow("c", "G", "T", SC::FullSpliceMatch);
    summary.AddClassification(noBarcodes);
    // A trailing comma also yields an empty barcode, so this row joins both "Y" and "".
    summary.AddClassification(CellRow("d", "novelGene_2", "novel", SC::Genic, 1, "Y,"));
    // The cells are "X", "Y" and the empty name; rows b and c add none.
    ASSERT_EQ(summary.cells.size(), 3u);
    EXPECT_EQ(summary.cells.at("").isoforms, (std::set<std::string>{"a", "d"}));
    EXPECT_EQ(summary.cells.at("X").knownIsoforms, (std::set<std::string>{"a"}));
    const CellCounts& y = summary.cells.at("Y");
    EXPECT_EQ(y.genes, (std::set<std::string>{"G", "novelGene_2"}));
    EXPECT_EQ(y.knownGenes, (std::set<std::string>{"G"}));
    EXPECT_EQ(y.knownIsoforms, (std::set<std::string>{"a"}));
    // Rows without barcodes are missing from the cells but not from the overall count.
    EXPECT_EQ(summary.counts.isoforms, 4);
}

TEST(SummaryReportTest, MultiSampleRowsFollowTheGivenSampleOrder)
{
    // The samples are deliberately not in alphabetical order. The maps below are sorted by name,
    // so a report that followed them would differ from the golden file.
    MultiSampleSummary summary{{"sampleB", "sampleA", "sampleC"}};
    // An empty count for sampleC is treated like a zero: the row belongs to no sample.
    const std::map<std::string, std::optional<int32_t>> none{
        {"sampleA", 0}, {"sampleB", 0}, {"sampleC", std::nullopt}};
    summary.AddClassification(
        SampleRow("PB.1.1", "GENEA", "ENST1", SC::FullSpliceMatch,
                  {{"sampleA", 3}, {"sampleB", 1}, {"sampleC", 0}},
                  {{"sampleA", 500.0f}, {"sampleB", 250.0f}, {"sampleC", 0.0f}}));
    summary.AddClassification(
        SampleRow("PB.1.2", "GENEA", "novel", SC::NovelInCatalog,
                  {{"sampleA", 2}, {"sampleB", 0}, {"sampleC", 0}},
                  {{"sampleA", 333.3f}, {"sampleB", 0.0f}, {"sampleC", 0.0f}}));
    summary.AddClassification(
        SampleRow("PB.2.1", "novelGene_3", "novel", SC::Intergenic,
                  {{"sampleA", 1}, {"sampleB", std::nullopt}, {"sampleC", std::nullopt}},
                  {{"sampleA", 0.5f}, {"sampleB", std::nullopt}, {"sampleC", std::nullopt}}));
    summary.AddClassification(SampleRow("PB.3.1", "GENEB", "novel", SC::NovelNotInCatalog,
                                        {{"sampleA", 0}, {"sampleB", 2}, {"sampleC", 0}},
                                        {{"sampleA", 0.0f}, {"sampleB", 1.0f}, {"sampleC", 0.0f}}));
    // No reads anywhere: counted once in the total, in no sample.
    summary.AddClassification(SampleRow("PB.4.1", "GENED", "ENST4", SC::Genic, none,
                                        {{"sampleA", 0.0f}, {"sampleB", 0.0f}, {"sampleC", 0.0f}}));
    summary.AddJunction(JunctionRow("PB.1.1", "junction_1", true, true, std::nullopt));

    EXPECT_EQ(summary.total.isoforms, 5);
    // Summed over the samples the rows give 4, 2, 1, 2 and 0 reads.
    EXPECT_EQ(summary.total.flncMappedGenome, 9);
    // TPM is judged per sample, so the total stays at 0 although sampleA has a novel row at 333.3.
    EXPECT_EQ(summary.total.NovelTranscriptsAboveOneTpm(), 0);
    EXPECT_EQ(summary.total.knownCanonicalJunctions, 1);
    // Only rows with reads in the sample count there: PB.1.1, PB.1.2 and PB.2.1.
    EXPECT_EQ(summary.perSample.at("sampleA").isoforms, 3);
    // Junctions carry no sample, so they are counted in the total alone.
    EXPECT_EQ(summary.perSample.at("sampleA").knownCanonicalJunctions, 0);
    EXPECT_EQ(summary.perSample.at("sampleB").flncMappedGenome, 3);
    EXPECT_EQ(summary.perSample.at("sampleC").isoforms, 0);
    ExpectGolden(summary, "multi_sample.json");
}

TEST(SummaryReportTest, MultiSampleRowWithoutCountsIsWarnedAboutAndSkipped)
{
    std::ostringstream log;
    Logging::Logger& previous = Logging::Logger::Current();
    {
        // The inner scope destroys the logger before the stream is read, so whatever it writes on
        // shutdown is already in the text. The stream is declared outside because it must outlive
        // the logger.
        Logging::Logger logger{log, Logging::LogLevel::WARN};
        Logging::Logger::Current(&logger);
        MultiSampleSummary summary{{"s1"}};
        summary.AddClassification(ReportRow("PB.9.9", "G", "T", SC::FullSpliceMatch));
        EXPECT_EQ(summary.total.isoforms, 0);
        // The earlier logger goes back before the local one is destroyed, or Current() would refer
        // to a dead object.
        Logging::Logger::Current(&previous);
    }
    EXPECT_NE(log.str().find("Classification PB.9.9 has no FLNC counts!"), std::string::npos)
        << log.str();
}

TEST(SummaryReportTest, MultiSampleRowWithBrokenSampleMaps)
{
    MultiSampleSummary summary{{"s1", "s2"}};
    Classification noTpm = ReportRow("a", "G", "T", SC::FullSpliceMatch);
    // Counts without TPM values: the missing optional map raises bad_optional_access.
    noTpm.FL_by_sample = std::map<std::string, std::optional<int32_t>>{{"s1", 1}, {"s2", 1}};
    EXPECT_THROW(summary.AddClassification(noTpm), std::bad_optional_access);
    // The exception must come before sample s1 is touched, so no half-counted row remains there.
    EXPECT_EQ(summary.perSample.at("s1").isoforms, 0);

    // Sample s2 is in neither map, so looking it up by name throws instead of counting it as zero.
    Classification missing =
        SampleRow("b", "G", "T", SC::FullSpliceMatch, {{"s1", 1}}, {{"s1", 1.0f}});
    try {
        summary.AddClassification(missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
    // Neither of the two failed rows may have reached the total.
    EXPECT_EQ(summary.total.isoforms, 0);
}

TEST(SummaryReportTest, UnwritableReportFailsNamingTheFile)
{
    const SingleSampleSummary single;
    const MultiSampleSummary multi{{"s1"}};
    const std::string path = "/nonexistent-dir/run.report.json";
    // The message must name the path the caller passed, and the reason is the system's text for a
    // missing directory.
    const std::string message =
        "[hxcopper] reports ERROR: could not open file for writing:\n  file: " + path +
        "\n  reason: No such file or directory";
    // Both summary kinds are const here and must fail with the same message. Wrapping the calls in
    // std::function lets one loop run them.
    for (const auto& write : {std::function<void()>{[&] { single.WriteJson(path, nullptr); }},
                              std::function<void()>{[&] { multi.WriteJson(path, nullptr); }}}) {
        try {
            write();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, message);
        }
    }
}

// Many threads at once, as the classify writer threads add junctions while
// classifications arrive: every addition must be counted exactly once.
TEST(SummaryReportTest, ConcurrentAdditionsGiveExactTotals)
{
    constexpr int kThreads = 8;
    constexpr int kRowsPerThread = 500;
    SingleSampleSummary single;
    MultiSampleSummary multi{{"s1", "s2"}};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. The summaries are
        // captured by reference, as they are the shared objects under test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRowsPerThread; ++i) {
                // Thread and row number together make every isoform name unique, so set sizes can
                // be predicted exactly.
                const std::string id = "PB." + std::to_string(t) + "." + std::to_string(i);
                const bool novel = i % 2 == 1;
                // Odd rows are novel. Their gene name depends on the thread, while known rows
                // share gene "G" and the transcripts T0, T2 and so on across all threads.
                Classification c = CellRow(id, novel ? "novelGene_" + std::to_string(t) : "G",
                                           novel ? "novel" : "T" + std::to_string(i),
                                           novel ? SC::Intergenic : SC::FullSpliceMatch, 2,
                                           "cell" + std::to_string(i % 10));
                c.FL_by_sample =
                    std::map<std::string, std::optional<int32_t>>{{"s1", 1}, {"s2", 2}};
                c.FL_TPM_by_sample =
                    std::map<std::string, std::optional<float>>{{"s1", 5.0f}, {"s2", 0.5f}};
                c.RTS_stage = i % 5 == 0;
                single.AddClassification(c);
                multi.AddClassification(c);
                const Junction j =
                    JunctionRow(id, "junction_1", i % 3 == 0, i % 2 == 0, i % 4 == 0);
                single.AddJunction(j);
                multi.AddJunction(j);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    constexpr int kRows = kThreads * kRowsPerThread;
    const SummaryCounts& s = single.counts;
    EXPECT_EQ(s.isoforms, kRows);
    EXPECT_EQ(s.flncMappedGenome, 2 * kRows);
    EXPECT_EQ(s.isoformsByCategory.at(SC::FullSpliceMatch), kRows / 2);
    EXPECT_EQ(s.readsByCategory.at(SC::Intergenic), kRows);
    // "G" plus one novel gene for each of the 8 threads, 9 in all.
    EXPECT_EQ(s.UniqueGenes(), 1 + kThreads);
    // All threads add the same 250 known transcripts, so they count once and not eight times.
    EXPECT_EQ(s.KnownTranscripts(), kRowsPerThread / 2);
    // 250 known transcripts plus 2000 novel rows, each counted separately.
    EXPECT_EQ(s.UniqueTranscripts(), kRowsPerThread / 2 + kRows / 2);
    EXPECT_EQ(s.rtSwitchingIsoforms, kRows / 5);
    EXPECT_EQ(s.knownCanonicalJunctions + s.knownNonCanonicalJunctions + s.novelCanonicalJunctions +
                  s.novelNonCanonicalJunctions,
              kRows);
    EXPECT_EQ(s.rtSwitchingJunctions, kRows / 4);
    // Every junction has the same number, so the 1000 distinct keys show that the isoform is part
    // of the key.
    EXPECT_EQ(s.RtSwitchingJunctionKeys(), kRows / 4);
    EXPECT_EQ(single.cells.size(), 10u);
    // Each thread has 50 rows with i % 10 == 3, which makes 400 over 8 threads.
    EXPECT_EQ(single.cells.at("cell3").isoforms.size(), static_cast<size_t>(kRows / 10));

    EXPECT_EQ(multi.total.isoforms, kRows);
    EXPECT_EQ(multi.total.flncMappedGenome, 3 * kRows);
    EXPECT_EQ(multi.perSample.at("s1").flncMappedGenome, kRows);
    EXPECT_EQ(multi.perSample.at("s2").flncMappedGenome, 2 * kRows);
    // The 2000 novel rows have a TPM of 5.0 in s1 but 0.5 in s2, hence none there.
    EXPECT_EQ(multi.perSample.at("s1").NovelTranscriptsAboveOneTpm(), kRows / 2);
    EXPECT_EQ(multi.perSample.at("s2").NovelTranscriptsAboveOneTpm(), 0);
    EXPECT_EQ(multi.total.rtSwitchingJunctions, kRows / 4);
    EXPECT_EQ(multi.total.knownCanonicalJunctions, s.knownCanonicalJunctions);
}

// Parts tallied by several threads without locks and merged in any order
// give the report of the same rows added one by one: counts, gene and
// transcript sets, per-cell sets and template-switching keys alike.
TEST(SummaryReportTest, MergedPartsGiveTheReportOfTheRows)
{
    std::vector<Classification> rows;
    std::vector<Junction> junctions;
    // Names repeat with different periods, so genes, transcripts and cells recur across the parts
    // below. Merging must therefore unite the sets; adding up their sizes would give too much.
    for (int i = 0; i < 600; ++i) {
        const std::string id = "PB." + std::to_string(i % 37) + "." + std::to_string(i);
        const bool novel = i % 3 == 1;
        Classification c =
            CellRow(id, novel ? "novelGene_" + std::to_string(i % 7) : "G" + std::to_string(i % 11),
                    novel ? "novel" : "T" + std::to_string(i % 23), static_cast<SC>(1 + i % 9),
                    i % 5, "cell" + std::to_string(i % 13));
        c.FL_by_sample = std::map<std::string, std::optional<int32_t>>{{"s1", i % 4}, {"s2", 2}};
        c.FL_TPM_by_sample =
            std::map<std::string, std::optional<float>>{{"s1", i % 3 * 1.0f}, {"s2", 0.5f}};
        c.RTS_stage = i % 5 == 0;
        rows.push_back(std::move(c));
        junctions.push_back(JunctionRow(id, "junction_" + std::to_string(i % 3), i % 3 == 0,
                                        i % 2 == 0, i % 4 == 0));
    }
    // The whole comparison runs once without sample names and once with two, so that both kinds of
    // report are covered.
    for (const std::vector<std::string>& samples :
         {std::vector<std::string>{}, std::vector<std::string>{"s1", "s2"}}) {
        SCOPED_TRACE(samples.size());
        // This summary is the reference: all rows are added in order on one thread.
        RunSummary serial{samples};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            serial.AddClassification(rows[i]);
            serial.AddJunction(junctions[i]);
        }
        RunSummary merged{samples};
        std::vector<std::thread> threads;
        for (std::size_t part = 0; part < 6; ++part) {
            // Uneven parts, merged as each thread ends.
            threads.emplace_back([&, part] {
                // Each thread fills a tally of its own, which is why the lock-free Tally methods
                // may be used. Only the Merge at the end touches the shared summary, and several
                // threads may reach it together.
                RunSummary tally{samples};
                // The ranges are 0 to 16, 16 to 64, 64 to 144, 144 to 256, 256 to 400 and 400 to
                // 600, so every row falls in exactly one part. The last would run to 776 without
                // the limit by rows.size().
                for (std::size_t i = part * part * 16;
                     i < std::min(rows.size(), (part + 1) * (part + 1) * 16 + 200 * (part == 5));
                     ++i) {
                    tally.TallyClassification(rows[i]);
                    tally.TallyJunction(junctions[i]);
                }
                merged.Merge(std::move(tally));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // The same parts merged in steps: the counters, then a thread per
        // group of shards.
        RunSummary stepped{samples};
        std::vector<RunSummary> parts;
        for (std::size_t part = 0; part < 5; ++part) {
            parts.emplace_back(samples);
            // A stride of 5 deals out the rows in turn, 120 to each part, so neighbouring rows end
            // up in different parts.
            for (std::size_t i = part; i < rows.size(); i += 5) {
                parts.back().TallyClassification(rows[i]);
                parts.back().TallyJunction(junctions[i]);
            }
        }
        // The plain counters are merged here on one thread, before any shard thread starts.
        for (RunSummary& part : parts)
            stepped.MergeCounters(part);
        // Every thread was joined above; destroying one that is still joinable would end the
        // program.
        threads.clear();
        for (std::size_t first = 0; first < 4; ++first) {
            threads.emplace_back([&, first] {
                // Thread 0 takes shards 0, 4, 8 and so on, thread 1 takes 1, 5, 9. No two threads
                // share a shard, in the target or in the parts, so they need no lock between them.
                for (std::size_t shard = first; shard < SummaryCounts::kShards; shard += 4)
                    for (RunSummary& part : parts)
                        stepped.MergeShard(part, shard);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        const fs::path one = OutputPath(".serial.json");
        const fs::path two = OutputPath(".merged.json");
        const fs::path three = OutputPath(".stepped.json");
        serial.WriteJson(one.string());
        merged.WriteJson(two.string());
        stepped.WriteJson(three.string());
        // Each report carries its own random identifier, so both sides are masked before
        // comparing.
        EXPECT_EQ(MaskUuid(ReadFile(two)), MaskUuid(ReadFile(one)));
        EXPECT_EQ(MaskUuid(ReadFile(three)), MaskUuid(ReadFile(one)));
        EXPECT_EQ(merged.Counts().isoforms, 600);
        EXPECT_EQ(stepped.Counts().isoforms, 600);
        // Comparing shard by shard also demands that a name lands in the same shard however it
        // arrived, so the choice of shard must not depend on thread or order.
        for (std::size_t shard = 0; shard < SummaryCounts::kShards; ++shard) {
            for (const RunSummary* summary : {&merged, &stepped}) {
                const SummaryCounts::Shard& got = summary->Counts().shards[shard];
                const SummaryCounts::Shard& want = serial.Counts().shards[shard];
                EXPECT_EQ(got.rtSwitchingJunctionKeys, want.rtSwitchingJunctionKeys);
                EXPECT_EQ(got.knownTranscripts, want.knownTranscripts);
                EXPECT_EQ(got.rtSwitchingTranscripts, want.rtSwitchingTranscripts);
                // For the two gene containers only the number of entries is compared here.
                EXPECT_EQ(got.knownGenes.size(), want.knownGenes.size());
                EXPECT_EQ(got.novelGenes.size(), want.novelGenes.size());
            }
        }
    }
    RunSummary single{{}};
    RunSummary multi{{"s1"}};
    // Summaries built for different sample lists cannot be combined, and the mismatch must be
    // reported as an exception.
    EXPECT_THROW(single.Merge(std::move(multi)), std::logic_error);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
