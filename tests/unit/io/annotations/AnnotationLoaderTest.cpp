#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/index/TviIndex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;
using Testing::ErrorText;
using Testing::ScratchFile;
using ::testing::StartsWith;

std::string Transcript(const std::string& chrom, const std::string& tx, int start, int end)
{
    const std::string attrs =
        "gene_id \"ENSG1\"; transcript_id \"" + tx + "\"; gene_name \"G" + chrom + "\";";
    std::ostringstream out;
    out << chrom << "\tt\ttranscript\t" << start << '\t' << end << "\t.\t+\t.\t" << attrs << '\n'
        << chrom << "\tt\texon\t" << start << '\t' << end << "\t.\t+\t.\t" << attrs << '\n';
    return out.str();
}

// An annotation GTF and its index in the test's scratch directory.
class Annotation
{
public:
    explicit Annotation(const std::string& text) : gtf_{text, ".gtf"}
    {
        SaveTviIndex(MakeTviIndex(Path()), Path() + ".tvi");
    }
    std::string Path() const { return gtf_.Path(); }
    AnnotationLoaderSettings Settings() const { return {Path(), 200, false, false}; }

private:
    ScratchFile gtf_;
};

std::vector<std::string> MonoIds(const ReferenceAnnotations& annotations, const std::string& chrom)
{
    std::vector<std::string> ids;
    for (const auto& group : HashMapAt(annotations.monoExonTranscripts, chrom).groups)
        for (const auto& isoform : group)
            ids.push_back(isoform.id);
    return ids;
}

TEST(AnnotationLoader, EachReferenceArrivesThroughItsOwnFuture)
{
    // B comes first in the file but second in name order; its second line
    // is broken, which must not keep A or C from loading.
    const Annotation gtf{Transcript("B", "b1", 1, 500) +
                         "B\tt\texon\tx\t9\t.\t+\t.\tgene_id \"g\"\n" +
                         Transcript("A", "a1", 1, 500) + Transcript("A", "a2", 601, 1000) +
                         Transcript("C", "c1", 1, 500)};
    AnnotationLoader loader{gtf.Settings()};

    // Asking for the last reference first only waits; the order of loading
    // is the loader's own.
    auto c = loader.Annotations("C");
    EXPECT_THAT(MonoIds(c.get(), "C"), ::testing::ElementsAre("c1"));

    auto b = loader.Annotations("B");
    // The bare conversion error (std::invalid_argument) would not name its
    // reference; only the runtime error that does is caught here.
    EXPECT_THAT(ErrorText<std::runtime_error>([&] { b.get(); }),
                StartsWith("error loading reference annotations for reference: B\n"));

    auto a = loader.Annotations("A");
    EXPECT_THAT(MonoIds(a.get(), "A"), ::testing::ElementsAre("a1", "a2"));

    EXPECT_THROW(loader.Annotations("D"), std::out_of_range);
    EXPECT_THROW(loader.Annotations("A"), std::future_error);
}

TEST(AnnotationLoader, SettingsReachTheLoading)
{
    const Annotation gtf{Transcript("A", "short", 1, 150) + Transcript("A", "long", 201, 500)};
    {
        AnnotationLoader loader{gtf.Settings()};
        EXPECT_THAT(MonoIds(loader.Annotations("A").get(), "A"), ::testing::ElementsAre("long"));
    }
    {
        AnnotationLoader loader{{gtf.Path(), 200, true, false}};
        EXPECT_THAT(MonoIds(loader.Annotations("A").get(), "A"),
                    ::testing::ElementsAre("short", "long"));
    }
    {
        AnnotationLoader loader{{gtf.Path(), 200, false, true}};
        const auto annotations = loader.Annotations("A").get();
        EXPECT_TRUE(annotations.geneEnds.contains("ENSG1"));
        EXPECT_FALSE(annotations.geneEnds.contains("GA"));
    }
}

TEST(AnnotationLoader, EmptyIndexLoadsNothing)
{
    const Annotation gtf{""};
    AnnotationLoader loader{gtf.Settings()};
    EXPECT_THROW(loader.Annotations("A"), std::out_of_range);
}

TEST(AnnotationLoader, MalformedIndexFailsTheConstruction)
{
    const Annotation gtf{Transcript("A", "a1", 1, 500)};
    std::ofstream{gtf.Path() + ".tvi"} << "A\t0\n";
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { AnnotationLoader loader{gtf.Settings()}; }),
              "tarsel index ERROR: invalid TVI format: line 1 is not a name, an offset and a "
              "line count separated by tabs\n  file: " +
                  gtf.Path() + ".tvi");
}

TEST(AnnotationLoader, DestructionWaitsForTheTask)
{
    std::string text;
    for (int r = 0; r < 20; ++r)
        for (int t = 0; t < 50; ++t)
            text += Transcript("ref" + std::to_string(r), "t" + std::to_string(t), 1 + t * 1000,
                               500 + t * 1000);
    const Annotation gtf{text};
    // Nothing is taken; the annotations stay with their promises until the
    // loader goes, and the loader goes only after the task. A loader that
    // went first would leave the task writing into freed promises, which
    // the sanitizer builds report as a use after free.
    for (int i = 0; i < 3; ++i)
        AnnotationLoader{gtf.Settings()};

    // A future taken before the loader goes: had the loader not waited, its
    // promise would be destroyed unfulfilled and the future would hold a
    // broken promise instead of the annotations.
    std::future<ReferenceAnnotations> last;
    {
        AnnotationLoader loader{gtf.Settings()};
        last = loader.Annotations("ref19");
    }
    ASSERT_EQ(last.wait_for(std::chrono::seconds{0}), std::future_status::ready);
    EXPECT_EQ(MonoIds(last.get(), "ref19").size(), 50u);
}

TEST(AnnotationLoader, LoadsOnlyALittleAheadOfWhatIsAskedFor)
{
    // Twenty references of 100 index lines each (50 transcripts of two
    // lines), in name order ref00 .. ref19.
    std::string text;
    for (int r = 0; r < 20; ++r)
        for (int t = 0; t < 50; ++t)
            text += Transcript((r < 10 ? "ref0" : "ref") + std::to_string(r),
                               "t" + std::to_string(t), 1 + t * 1000, 500 + t * 1000);
    const Annotation gtf{text};
    const auto settle = [](const AnnotationLoader& loader, std::size_t expected) {
        for (int i = 0; i < 2000 && loader.Loaded() < expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        // Given time to go further, it does not.
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        return loader.Loaded();
    };

    for (const std::size_t lanes : {1, 3}) {
        SCOPED_TRACE(lanes);
        AnnotationLoaderSettings settings = gtf.Settings();
        settings.lanes = lanes;
        settings.linesAhead = 250;
        AnnotationLoader loader{settings};
        // Before anything is asked for: the first reference, and what fits
        // in the lines allowed after it.
        EXPECT_EQ(settle(loader, 2), 2u);

        // Asking for ref05 loads every reference up to it, then as far
        // ahead.
        auto ref05 = loader.Annotations("ref05");
        EXPECT_EQ(settle(loader, 8), 8u);
        EXPECT_EQ(MonoIds(ref05.get(), "ref05").size(), 50u);

        // A reference already loaded moves nothing.
        auto ref01 = loader.Annotations("ref01");
        EXPECT_EQ(settle(loader, 8), 8u);
        EXPECT_EQ(MonoIds(ref01.get(), "ref01").size(), 50u);

        // With no lines ahead allowed, the next reference still comes.
        settings.linesAhead = 0;
        AnnotationLoader narrow{settings};
        EXPECT_EQ(settle(narrow, 1), 1u);
        auto ref18 = narrow.Annotations("ref18");
        EXPECT_EQ(settle(narrow, 20), 20u);
        EXPECT_EQ(MonoIds(ref18.get(), "ref18").size(), 50u);
    }
}

TEST(AnnotationLoader, SeveralLanesLoadEveryReference)
{
    std::string text;
    for (int r = 0; r < 30; ++r)
        for (int t = 0; t <= r; ++t)
            text += Transcript("ref" + std::to_string(10 + r), "t" + std::to_string(t),
                               1 + t * 1000, 500 + t * 1000);
    const Annotation gtf{text};
    AnnotationLoaderSettings settings = gtf.Settings();
    settings.lanes = 4;
    settings.linesAhead = 0;
    AnnotationLoader loader{settings};
    for (int r = 0; r < 30; ++r)
        EXPECT_EQ(MonoIds(loader.Annotations("ref" + std::to_string(10 + r)).get(),
                          "ref" + std::to_string(10 + r))
                      .size(),
                  static_cast<std::size_t>(r + 1));
}

TEST(AnnotationLoader, GoingAwayStillLoadsWhatWasAskedFor)
{
    std::string text;
    for (int r = 0; r < 20; ++r)
        text += Transcript("ref" + std::to_string(10 + r), "t", 1, 500);
    const Annotation gtf{text};
    AnnotationLoaderSettings settings = gtf.Settings();
    settings.linesAhead = 0;
    std::future<ReferenceAnnotations> asked;
    {
        AnnotationLoader loader{settings};
        asked = loader.Annotations("ref20");
    }
    ASSERT_EQ(asked.wait_for(std::chrono::seconds{0}), std::future_status::ready);
    EXPECT_THAT(MonoIds(asked.get(), "ref20"), ::testing::ElementsAre("t"));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
