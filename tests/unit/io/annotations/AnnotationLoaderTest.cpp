#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/annotations/AnnotationLoader.h"
#include "io/index/TviIndex.h"

#include <hxcopper/parallel/ThreadPool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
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
    std::string Tvi() const { return Path() + ".tvi"; }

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

// The reference's annotations (or its failure), waited for on the test's
// thread, which is none of the pool's.
ReferenceAnnotations TakeNow(Parallel::ThreadPool& pool, AnnotationLoader& loader,
                             const std::string& name)
{
    std::optional<LoadedAnnotations> got;
    std::atomic<bool> done{false};
    loader.Take(name, [&](LoadedAnnotations loaded) {
        got.emplace(std::move(loaded));
        done.store(true);
        pool.Notify();
    });
    pool.WaitUntil([&] { return done.load(); });
    return std::move(*got).Take();
}

void Settle(Parallel::ThreadPool& pool, const AnnotationLoader& loader)
{
    pool.WaitUntil([&] { return loader.Idle(); });
}

// References chr1 .. chrN of `lines` index lines each (two per transcript).
std::string Karyotype(int references, int lines)
{
    std::string text;
    for (int r = references; r >= 1; --r)
        for (int t = 0; t < lines / 2; ++t)
            text += Transcript("chr" + std::to_string(r), "t" + std::to_string(t), 1 + t * 1000,
                               500 + t * 1000);
    return text;
}

std::vector<std::string> Names(int from, int to)
{
    std::vector<std::string> names;
    for (int r = from; r <= to; ++r)
        names.push_back("chr" + std::to_string(r));
    return names;
}

// Holds the pool's threads busy until Open.
class Gate
{
public:
    void Block(Parallel::ThreadPool& pool, std::size_t threads)
    {
        for (std::size_t i = 0; i < threads; ++i)
            pool.Submit([this, &pool] {
                started_.fetch_add(1);
                pool.Notify();
                std::unique_lock lock{mutex_};
                wake_.wait(lock, [this] { return open_; });
            });
        // Running, so that nothing submitted later goes before them.
        pool.WaitUntil([&] { return started_.load() == threads; });
    }
    void Open()
    {
        {
            const std::lock_guard lock{mutex_};
            open_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    std::atomic<std::size_t> started_{0};
};

TEST(AnnotationLoader, EachReferenceArrivesOnItsOwn)
{
    // B comes first in the file; its second line is broken, which must not
    // keep A or C from loading.
    const Annotation gtf{Transcript("B", "b1", 1, 500) +
                         "B\tt\texon\tx\t9\t.\t+\t.\tgene_id \"g\"\n" +
                         Transcript("A", "a1", 1, 500) + Transcript("A", "a2", 601, 1000) +
                         Transcript("C", "c1", 1, 500)};
    Parallel::ThreadPool pool{2, 4};
    AnnotationLoader loader{gtf.Settings(), pool, {"B", "A", "C"}};

    loader.Ask("C");
    EXPECT_THAT(MonoIds(TakeNow(pool, loader, "C"), "C"), ::testing::ElementsAre("c1"));

    loader.Ask("B");
    // The bare conversion error (std::invalid_argument) would not name its
    // reference; only the runtime error that does is caught here.
    EXPECT_THAT(ErrorText<std::runtime_error>([&] { TakeNow(pool, loader, "B"); }),
                StartsWith("error loading reference annotations for reference: B\n"));

    loader.Ask("A");
    EXPECT_THAT(MonoIds(TakeNow(pool, loader, "A"), "A"), ::testing::ElementsAre("a1", "a2"));

    EXPECT_THROW(loader.Ask("D"), std::out_of_range);
    EXPECT_THROW(loader.Take("D", [](LoadedAnnotations) {}), std::out_of_range);
    EXPECT_EQ(ErrorText<std::logic_error>([&] { loader.Ask("A"); }), "reference A asked for twice");
    EXPECT_EQ(ErrorText<std::logic_error>([&] { loader.Take("A", [](LoadedAnnotations) {}); }),
              "reference A taken twice");
    EXPECT_FALSE(pool.Failed());
}

TEST(AnnotationLoader, SettingsReachTheLoading)
{
    const Annotation gtf{Transcript("A", "short", 1, 150) + Transcript("A", "long", 201, 500)};
    Parallel::ThreadPool pool{1, 4};
    {
        AnnotationLoader loader{gtf.Settings(), pool};
        EXPECT_THAT(MonoIds(TakeNow(pool, loader, "A"), "A"), ::testing::ElementsAre("long"));
    }
    {
        AnnotationLoader loader{{gtf.Path(), 200, true, false}, pool};
        EXPECT_THAT(MonoIds(TakeNow(pool, loader, "A"), "A"),
                    ::testing::ElementsAre("short", "long"));
    }
    {
        AnnotationLoader loader{{gtf.Path(), 200, false, true}, pool};
        const auto annotations = TakeNow(pool, loader, "A");
        EXPECT_TRUE(annotations.geneEnds.contains("ENSG1"));
        EXPECT_FALSE(annotations.geneEnds.contains("GA"));
    }
}

TEST(AnnotationLoader, EmptyIndexLoadsNothing)
{
    const Annotation gtf{""};
    Parallel::ThreadPool pool{1, 4};
    AnnotationLoader loader{gtf.Settings(), pool, {"A"}};
    EXPECT_FALSE(loader.Has("A"));
    EXPECT_THROW(loader.Ask("A"), std::out_of_range);
    Settle(pool, loader);
    EXPECT_EQ(loader.Loaded(), 0u);
}

TEST(AnnotationLoader, MalformedIndexFailsTheConstruction)
{
    const Annotation gtf{Transcript("A", "a1", 1, 500)};
    std::ofstream{gtf.Tvi()} << "A\t0\n";
    Parallel::ThreadPool pool{1, 4};
    EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                  AnnotationLoader loader{gtf.Settings(), pool};
              }),
              "tarsel index ERROR: invalid TVI format: line 1 is not a name, an offset and a "
              "line count separated by tabs; make the index again with 'tarsel index " +
                  gtf.Path() + "'\n  file: " + gtf.Tvi());
}

// An index the caller read already is the one used: the file beside the
// annotation is not read again, even when it has gone or changed since.
TEST(AnnotationLoader, AGivenIndexIsNotReadAgain)
{
    const Annotation gtf{Transcript("A", "a1", 1, 500) + Transcript("B", "b1", 1, 500)};
    AnnotationLoaderSettings settings = gtf.Settings();
    settings.index = std::make_shared<const TviIndex>(LoadTviIndex(gtf.Tvi()));
    std::ofstream{gtf.Tvi()} << "A\t0\n";
    Parallel::ThreadPool pool{1, 4};
    AnnotationLoader loader{settings, pool, {"B", "A"}};
    EXPECT_TRUE(loader.Has("B"));
    loader.Ask("B");
    EXPECT_THAT(MonoIds(TakeNow(pool, loader, "B"), "B"), ::testing::ElementsAre("b1"));
    fs::remove(gtf.Tvi());
    loader.Ask("A");
    EXPECT_THAT(MonoIds(TakeNow(pool, loader, "A"), "A"), ::testing::ElementsAre("a1"));
}

TEST(AnnotationLoader, LoadsAheadInTheInputsOrderWithinTheBound)
{
    // Karyotype order, which name order scrambles (chr1, chr10, chr2, ...):
    // ten references of 100 index lines each.
    const Annotation gtf{Karyotype(10, 100)};
    struct Case
    {
        std::size_t threads;
        std::size_t lanes;
        int64_t linesAhead;
        std::size_t ahead;  // references loaded beyond the furthest asked for
    };
    for (const Case& c :
         {Case{1, 1, 150, 1}, Case{4, 1, 150, 1}, Case{4, 3, 250, 2}, Case{4, 2, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.lanes << " lanes, "
                                        << c.linesAhead << " lines");
        Parallel::ThreadPool pool{c.threads, 8};
        AnnotationLoaderSettings settings = gtf.Settings();
        settings.lanes = c.lanes;
        settings.linesAhead = c.linesAhead;
        AnnotationLoader loader{settings, pool, Names(1, 10)};
        // Before anything is asked for: the first references.
        Settle(pool, loader);
        EXPECT_THAT(loader.LoadOrder(), ::testing::UnorderedElementsAreArray(Names(1, c.ahead)));
        for (int r = 1; r <= 10; ++r) {
            const std::string name = "chr" + std::to_string(r);
            loader.Ask(name);
            EXPECT_EQ(MonoIds(TakeNow(pool, loader, name), name).size(), 50u);
            Settle(pool, loader);
            // Every reference up to the one asked for, the few after it, and
            // nothing that sorts in between by name.
            const int last = std::min<int>(10, r + static_cast<int>(c.ahead));
            EXPECT_THAT(loader.LoadOrder(), ::testing::UnorderedElementsAreArray(Names(1, last)));
        }
        if (c.lanes == 1) {
            EXPECT_EQ(loader.LoadOrder(), Names(1, 10));
        }
    }
}

TEST(AnnotationLoader, LetsGoOfWhatTheInputPasses)
{
    const Annotation gtf{Karyotype(6, 100)};
    Parallel::ThreadPool pool{2, 8};
    AnnotationLoaderSettings settings = gtf.Settings();
    settings.linesAhead = 0;
    AnnotationLoader loader{settings, pool, Names(1, 6)};
    // Settled before each take, which would load on this thread what no task
    // has begun yet.
    loader.Ask("chr1");
    Settle(pool, loader);
    TakeNow(pool, loader, "chr1");
    EXPECT_THAT(loader.LoadOrder(), ::testing::ElementsAre("chr1", "chr2"));

    // chr2 and chr3 are passed over (the FASTA lacks them, say): chr2,
    // loaded ahead, is let go, and chr3 never loaded.
    loader.Ask("chr4");
    Settle(pool, loader);
    TakeNow(pool, loader, "chr4");
    EXPECT_THAT(loader.LoadOrder(), ::testing::ElementsAre("chr1", "chr2", "chr4", "chr5"));

    // Asked for after all, it is loaded again.
    loader.Ask("chr2");
    EXPECT_EQ(MonoIds(TakeNow(pool, loader, "chr2"), "chr2").size(), 50u);
    Settle(pool, loader);
    EXPECT_THAT(loader.LoadOrder(), ::testing::ElementsAre("chr1", "chr2", "chr4", "chr5", "chr2"));
}

TEST(AnnotationLoader, WithoutAnOrderLoadsEachReferenceAsItArrives)
{
    const Annotation gtf{Karyotype(5, 20)};
    Parallel::ThreadPool pool{2, 8};
    AnnotationLoader loader{gtf.Settings(), pool};
    Settle(pool, loader);
    EXPECT_EQ(loader.Loaded(), 0u);
    for (const std::string name : {"chr3", "chr1", "chr5"}) {
        loader.Ask(name);
        Settle(pool, loader);
        EXPECT_EQ(loader.LoadOrder().back(), name);
        EXPECT_EQ(MonoIds(TakeNow(pool, loader, name), name).size(), 10u);
    }
    EXPECT_THAT(loader.LoadOrder(), ::testing::ElementsAre("chr3", "chr1", "chr5"));
}

TEST(AnnotationLoader, AConsumerLoadsWhatNoTaskHasBegun)
{
    const Annotation gtf{Karyotype(3, 20)};
    Parallel::ThreadPool pool{1, 8};
    Gate gate;
    gate.Block(pool, 1);
    AnnotationLoaderSettings settings = gtf.Settings();
    settings.linesAhead = 0;
    AnnotationLoader loader{settings, pool, Names(1, 3)};
    loader.Ask("chr1");
    // The pool's one thread is held: the annotations are loaded on this
    // thread and handed over before Take returns.
    std::optional<ReferenceAnnotations> got;
    loader.Take("chr1", [&](LoadedAnnotations loaded) { got = std::move(loaded).Take(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(MonoIds(*got, "chr1").size(), 10u);
    gate.Open();
    Settle(pool, loader);
    // The queued task found chr1 done and went on with chr2 alone.
    EXPECT_THAT(loader.LoadOrder(), ::testing::ElementsAre("chr1", "chr2"));
}

TEST(AnnotationLoader, LoadsQueuedWhenTheLoaderGoesDoNothing)
{
    const Annotation gtf{Karyotype(3, 20)};
    Parallel::ThreadPool pool{1, 8};
    Gate gate;
    gate.Block(pool, 1);
    {
        // Its first loads are queued behind the held thread; they must not
        // touch a loader that is gone (the sanitizer builds would report a
        // use after free).
        AnnotationLoader loader{gtf.Settings(), pool, Names(1, 3)};
        loader.Ask("chr1");
    }
    gate.Open();
    std::atomic<bool> done{false};
    pool.Submit([&] { done.store(true); });
    pool.WaitUntil([&] { return done.load(); });
    EXPECT_FALSE(pool.Failed());
}

TEST(AnnotationLoader, AConsumersFailureOnATaskFailsThePool)
{
    const Annotation gtf{Transcript("B", "b1", 1, 500) +
                         "B\tt\texon\tx\t9\t.\t+\t.\tgene_id \"g\"\n"};
    Parallel::ThreadPool pool{1, 4};
    AnnotationLoader loader{gtf.Settings(), pool, {"B"}};
    loader.Ask("B");
    // Taken on a task, as a reference's load task takes it: the failure
    // raised there is the pool's, and names the reference.
    pool.Submit(
        [&] { loader.Take("B", [](LoadedAnnotations loaded) { std::move(loaded).Take(); }); });
    EXPECT_THAT(ErrorText<std::runtime_error>([&] { pool.WaitUntil([] { return false; }); }),
                StartsWith("error loading reference annotations for reference: B\n"));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
