#include "ScratchDir.h"
#include "classify/ClassifyManager.h"
#include "io/index/TviIndex.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

// A budget of held text below one reference's rows: every share that waits
// for its turn goes to a scratch file.
constexpr std::size_t kTinyBudget = std::size_t{4} << 10;

// The order of the references in the isoform file, and what its index
// lists.
enum class Order
{
    // The tables' order: every share's turn comes as it completes.
    ByName,
    // The tables' order reversed: every share waits for the last one.
    Reversed,
    // The tables' order, with a reference the index does not list in the
    // middle ("aaa", which sorts before every one written already).
    UnlistedInTheMiddle,
};

// A reference's name, sequence, one two-exon gene, and isoforms of 1 to 37
// rows in all: matches, fragments, novel junctions and mono-exon ones.
struct Reference
{
    std::string name;
    int number = 0;
    int isoforms = 0;
};

std::vector<Reference> References(Order order)
{
    std::vector<Reference> byName{{"aaa", 99, 23}};
    for (int r = 0; r < 30; ++r) {
        byName.push_back({(r < 10 ? "ref0" : "ref") + std::to_string(r), r, 1 + (r * 7) % 37});
    }
    std::vector<Reference> references;
    switch (order) {
        case Order::ByName:
            references = byName;
            break;
        case Order::Reversed:
            references.assign(byName.rbegin(), byName.rend());
            break;
        case Order::UnlistedInTheMiddle:
            references.assign(byName.begin() + 1, byName.begin() + 16);
            references.push_back(byName.front());
            references.insert(references.end(), byName.begin() + 16, byName.end());
            break;
    }
    return references;
}

// Classify's inputs for one order, indexed as a prepared run has them (the
// isoform file too), and a several-samples counts file.
struct Inputs
{
    explicit Inputs(Order order)
    {
        std::ostringstream fasta;
        std::ostringstream gtf;
        std::ostringstream isoforms;
        std::ostringstream counts;
        counts << "id\tA\tB\n";
        const std::string bases = "ACGTTGCAAGCTTCGA";
        for (const Reference& ref : References(order)) {
            std::string sequence;
            for (int i = 0; i < 600; ++i)
                sequence += bases[static_cast<std::size_t>((i * 7 + ref.number) % 16)];
            sequence.replace(200, 2, "GT");
            sequence.replace(298, 2, "AG");
            fasta << '>' << ref.name << '\n' << sequence << '\n';
            const std::string gene = std::to_string(ref.number);
            const std::string attributes = "gene_id \"G" + gene + "\"; transcript_id \"T" + gene +
                                           "\"; gene_name \"GENE" + gene + "\";";
            gtf << ref.name << "\tt\ttranscript\t51\t500\t.\t+\t.\t" << attributes << '\n'
                << ref.name << "\tt\texon\t51\t200\t.\t+\t.\t" << attributes << '\n'
                << ref.name << "\tt\texon\t301\t500\t.\t+\t.\t" << attributes << '\n';
            for (int k = 1; k <= ref.isoforms; ++k) {
                const std::string id = "PB." + gene + "." + std::to_string(k);
                const std::string a = "gene_id \"PB." + gene + "\"; transcript_id \"" + id + "\";";
                const int start = 51 + k % 7;
                const int end = 500 - k % 5;
                const auto line = [&](const char* feature, int from, int to) {
                    isoforms << ref.name << "\tt\t" << feature << '\t' << from << '\t' << to
                             << "\t.\t+\t.\t" << a << '\n';
                };
                line("transcript", start, end);
                if (k % 5 == 4) {
                    line("exon", start, end);
                } else {
                    line("exon", start, k % 4 == 3 ? 190 : 200);
                    line("exon", k % 3 == 2 ? 311 : 301, end);
                }
                counts << id << '\t' << k << '\t' << (k + ref.number) % 3 << '\n';
            }
        }
        genome = dir.Write("genome.fa", fasta.str());
        annotation = dir.Write("annotation.gtf", gtf.str());
        isoformFile = dir.Write("isoforms.gtf", isoforms.str());
        countsFile = dir.Write("counts.txt", counts.str());
        BAM::FaiIndex::Create(genome);
        SaveTviIndex(MakeTviIndex(annotation), annotation + ".tvi");
        TviIndex listed;
        for (const auto& [name, entry] : MakeTviIndex(isoformFile)) {
            if (order != Order::UnlistedInTheMiddle || name != "aaa") listed.Insert(entry);
        }
        SaveTviIndex(listed, isoformFile + ".tvi");
    }

    Testing::ScratchDir dir;
    std::string genome;
    std::string annotation;
    std::string isoformFile;
    std::string countsFile;
};

// How a run's tables are asked for.
struct Asked
{
    bool severalSamples = false;
    // The classification table is a named pipe, which is written in order
    // as lines come and cannot start again.
    bool pipe = false;
    std::size_t threads = 1;
    std::size_t heldBytes = ClassifyTables::kHeldBytes;
};

// What a run left.
struct Ran
{
    std::string classification;
    std::string junctions;
    // Scratch files made, and those left once the tables were published.
    std::size_t spills = 0;
    std::set<std::string> left;
    bool startedAgain = false;
    // The most text held in memory at once while it waited for its turn.
    std::size_t peakHeldText = 0;
};

// The lines a named pipe carries, read on a thread of its own until the
// writer closes it.
class PipeReader
{
public:
    explicit PipeReader(std::string path) : path_{std::move(path)}
    {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error{"mkfifo " + path_};
        reader_ = std::thread{[this] {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            char buffer[4096];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                text_.append(buffer, static_cast<std::size_t>(got));
            ::close(fd);
        }};
    }
    ~PipeReader() { Text(); }

    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Everything the pipe carried. A run that never opened it is stood in
    // for by an opening of our own, so that the reader ends.
    const std::string& Text()
    {
        if (reader_.joinable()) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            reader_.join();
        }
        return text_;
    }

private:
    std::string path_;
    std::string text_;
    std::thread reader_;
};

Ran Classify(const Inputs& inputs, const Asked& asked)
{
    static int runs = 0;
    const std::string out = inputs.dir / ("out" + std::to_string(++runs));
    fs::create_directory(out);
    std::vector<std::string> args{"tarsel classify",
                                  inputs.isoformFile,
                                  inputs.annotation,
                                  inputs.genome,
                                  "-d",
                                  out,
                                  "-j",
                                  std::to_string(asked.threads)};
    if (asked.severalSamples) args.insert(args.end(), {"--fl", inputs.countsFile});
    const CLI_v2::CommandLineParser parser{ClassifySettings::CreateCLI()};
    MadeDirectories made;  // none: the folder exists
    const auto settings = std::make_shared<const ClassifySettings>(parser.Parse(args), made);

    std::optional<PipeReader> pipe;
    if (asked.pipe) pipe.emplace(settings->ClassificationFile);
    Ran ran;
    {
        Utility::Publication outputs{{settings->ClassificationFile, settings->JunctionFile}, {}};
        ClassifyManager manager{settings, &outputs, asked.heldBytes};
        ClassifyRun& run = manager.Run();
        manager.ReadIsoformFile();
        manager.Finalize();
        outputs.Publish();
        ran.spills = run.Scratch().FileCount();
        ran.left = Testing::NamesIn(run.Scratch().Path());
        ran.startedAgain = manager.Tables().StartedAgain();
        ran.peakHeldText = manager.Tables().PeakHeldText();
    }
    ran.classification = pipe ? pipe->Text() : Testing::ReadFile(settings->ClassificationFile);
    ran.junctions = Testing::ReadFile(settings->JunctionFile);
    return ran;
}

// The tables' rare paths, taken on a small input with a budget of a few KiB
// of held text: shares that wait for their turn go to scratch files and are
// written from there (while the run goes on, or at its end; into a regular
// file, or into a pipe; as they stand, or completed with a several-samples
// table's totals), and tables that started again at the end copy what they
// had written. Whichever way, at one thread or several, the tables are the
// bytes of the plainest run: its input in name order, everything held in
// memory, nothing written twice. The text that waits stays within the
// budget, and every scratch file has gone once the tables are published.
TEST(ClassifyTables, ATinyBudgetWritesTheTablesOfAnAmpleOne)
{
    struct Case
    {
        const char* path;
        Order order;
        bool severalSamples;
        bool pipe;
    };
    const std::vector<Case> cases{
        {"spilled, written as their turn comes", Order::Reversed, false, false},
        {"spilled, completed with the totals", Order::Reversed, true, false},
        {"spilled, copied into a pipe", Order::ByName, false, true},
        {"spilled in the order they are written, waiting for the totals", Order::ByName, true,
         false},
        {"spilled, completed into a pipe", Order::Reversed, true, true},
        {"started again at the end", Order::UnlistedInTheMiddle, false, false},
        {"started again, completed with the totals", Order::UnlistedInTheMiddle, true, false},
    };
    // What every case must write, by several samples or not: a run that
    // starts again could otherwise agree with another that does.
    const Inputs byName{Order::ByName};
    std::map<bool, Ran> plainest;
    for (const bool severalSamples : {false, true}) {
        const Ran& ran = plainest[severalSamples] = Classify(byName, {severalSamples});
        ASSERT_EQ(ran.spills, 0u);
        ASSERT_FALSE(ran.startedAgain);
    }
    std::map<Order, std::unique_ptr<Inputs>> inputs;
    for (const Case& c : cases) {
        if (c.order != Order::ByName && !inputs.contains(c.order))
            inputs.emplace(c.order, std::make_unique<Inputs>(c.order));
        const Inputs& given = c.order == Order::ByName ? byName : *inputs.at(c.order);
        const Ran& expected = plainest.at(c.severalSamples);
        for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string{c.path} + ", -j " + std::to_string(threads));
            const Ran ample = Classify(given, {c.severalSamples, c.pipe, threads});
            const Ran tiny = Classify(given, {c.severalSamples, c.pipe, threads, kTinyBudget});
            ASSERT_GT(ample.classification.size(), 20 * kTinyBudget);
            EXPECT_EQ(ample.spills, 0u);
            EXPECT_GT(tiny.spills, 0u);
            for (const Ran* ran : {&ample, &tiny}) {
                EXPECT_EQ(ran->classification, expected.classification);
                EXPECT_EQ(ran->junctions, expected.junctions);
            }
            // Text waits in every case: all of it in memory with room for
            // it, no more than the budget without.
            EXPECT_GT(ample.peakHeldText, kTinyBudget);
            EXPECT_LE(tiny.peakHeldText, kTinyBudget);
            EXPECT_EQ(tiny.left, std::set<std::string>{});
            const bool startsAgain = c.order == Order::UnlistedInTheMiddle;
            EXPECT_EQ(ample.startedAgain, startsAgain);
            EXPECT_EQ(tiny.startedAgain, startsAgain);
        }
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
