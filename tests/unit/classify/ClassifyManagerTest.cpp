#include "ScratchDir.h"
#include "classify/ClassifyManager.h"
#include "io/gff/GffReaders.h"
#include "io/index/TviIndex.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Threads of this process right now.
int ThreadCount()
{
    std::ifstream status{"/proc/self/status"};
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// `references` small references, each with one two-exon gene and one
// isoform that matches it, indexed as classify needs them.
struct ManyReferences
{
    explicit ManyReferences(int references)
    {
        std::ostringstream fasta;
        std::ostringstream gtf;
        std::ostringstream isoforms;
        const std::string bases = "ACGTTGCAAGCTTCGA";
        for (int r = 0; r < references; ++r) {
            const std::string name = "ref" + std::to_string(r);
            std::string sequence;
            for (int i = 0; i < 600; ++i)
                sequence += bases[static_cast<size_t>((i * 7 + r) % 16)];
            sequence.replace(200, 2, "GT");
            sequence.replace(298, 2, "AG");
            fasta << '>' << name << '\n' << sequence << '\n';
            const std::string attributes = "gene_id \"G" + std::to_string(r) +
                                           "\"; transcript_id \"T" + std::to_string(r) +
                                           "\"; gene_name \"GENE" + std::to_string(r) + "\";";
            for (std::ostringstream* out : {&gtf, &isoforms}) {
                const std::string a = out == &gtf ? attributes
                                                  : "gene_id \"PB." + std::to_string(r) +
                                                        "\"; transcript_id \"PB." +
                                                        std::to_string(r) + ".1\";";
                *out << name << "\tt\ttranscript\t51\t500\t.\t+\t.\t" << a << '\n'
                     << name << "\tt\texon\t51\t200\t.\t+\t.\t" << a << '\n'
                     << name << "\tt\texon\t301\t500\t.\t+\t.\t" << a << '\n';
            }
        }
        genome = dir.Write("genome.fa", fasta.str());
        annotation = dir.Write("annotation.gtf", gtf.str());
        isoformFile = dir.Write("isoforms.gtf", isoforms.str());
        BAM::FaiIndex::Create(genome);
        SaveTviIndex(MakeTviIndex(annotation), annotation + ".tvi");
    }

    std::shared_ptr<const ClassifySettings> Settings(const std::string& threads)
    {
        const CLI_v2::CommandLineParser parser{ClassifySettings::CreateCLI()};
        return std::make_shared<const ClassifySettings>(
            parser.Parse({"tarsel classify", isoformFile, annotation, genome, "-d", (dir / "out"),
                          "-j", threads}),
            made);
    }

    Testing::ScratchDir dir;
    std::string genome;
    std::string annotation;
    std::string isoformFile;
    // The output folder, taken back before the scratch folder goes.
    MadeDirectories made;
};

// Thousands of references at eight threads: every reference runs on the
// run's one pool, so the process never holds more threads than the pool,
// the annotation loader and a few of the run frame's, and the run ends with
// every table complete.
TEST(ClassifyManager, ThreadsStayBoundedOverThousandsOfReferences)
{
    constexpr int references = 3000;
    ManyReferences inputs{references};
    const auto settings = inputs.Settings("8");
    const int before = ThreadCount();
    const int bound = before + static_cast<int>(settings->NumThreads) + 4;

    int peak = 0;
    {
        Helvix::Utility::Publication outputs{{settings->ClassificationFile, settings->JunctionFile},
                                             {}};
        ClassifyManager manager{settings, &outputs};
        GffTranscriptReader2 reader{inputs.isoformFile, GffGeneNameRequired::NO};
        Isoform isoform;
        while (reader.GetNext(isoform)) {
            const std::string reference = isoform.chrom;
            manager(reference, std::optional<Isoform>{std::move(isoform)});
            manager(reference, std::nullopt);
            isoform = Isoform{};
            peak = std::max(peak, ThreadCount());
        }
        manager.Finalize();
        outputs.Publish();
    }
    EXPECT_LE(peak, bound);

    std::ifstream table{inputs.dir / "out/isoforms_classification.txt"};
    int rows = -1;
    for (std::string line; std::getline(table, line);)
        ++rows;
    EXPECT_EQ(rows, references);
    // The scratch folder went with the manager.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator{inputs.dir / "out"})
        ++entries;
    EXPECT_EQ(entries, 2);  // the two tables: no report was asked for here
}

// A manager abandoned halfway (a failure elsewhere) stops its workers
// without waiting for them and leaves nothing in the output folder.
TEST(ClassifyManager, AbandonedRunLeavesNothingBehind)
{
    ManyReferences inputs{20};
    const auto settings = inputs.Settings("2");
    {
        Helvix::Utility::Publication outputs{{settings->ClassificationFile, settings->JunctionFile},
                                             {}};
        ClassifyManager manager{settings, &outputs};
        GffTranscriptReader2 reader{inputs.isoformFile, GffGeneNameRequired::NO};
        Isoform isoform;
        for (int i = 0; i < 10 && reader.GetNext(isoform); ++i) {
            const std::string reference = isoform.chrom;
            manager(reference, std::optional<Isoform>{std::move(isoform)});
            if (i % 2 == 0) manager(reference, std::nullopt);
            isoform = Isoform{};
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(inputs.dir / "out"));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
