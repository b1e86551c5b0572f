#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/gff/IsoformReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;
using Testing::ScratchFile;

// A transcript of two exons per isoform, numbered in file order.
std::string Isoforms(std::size_t count)
{
    std::string text = "##gff-version 2\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string attrs = "gene_id \"G" + std::to_string(i) + "\"; transcript_id \"T" +
                                  std::to_string(i) + "\";\n";
        const int start = static_cast<int>(1000 * i) + 1;
        text += "chr1\tt\ttranscript\t" + std::to_string(start) + "\t" +
                std::to_string(start + 299) + "\t.\t+\t.\t" + attrs;
        text += "chr1\tt\texon\t" + std::to_string(start) + "\t" + std::to_string(start + 99) +
                "\t.\t+\t.\t" + attrs;
        text += "chr1\tt\texon\t" + std::to_string(start + 200) + "\t" +
                std::to_string(start + 299) + "\t.\t+\t.\t" + attrs;
    }
    return text;
}

std::vector<std::string> ReadIds(IsoformReadAhead& reader, std::vector<std::size_t>* sizes)
{
    std::vector<std::string> ids;
    for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next()) {
        if (sizes) sizes->push_back(batch.size());
        for (const Isoform& isoform : batch)
            ids.push_back(isoform.id);
    }
    return ids;
}

TEST(IsoformReadAheadTest, BatchesComeInFileOrderAndEndWithAnEmptyOne)
{
    // Around the batch size: less than one, exactly one, several and a rest,
    // so that the end of the file falls everywhere in a batch.
    const std::size_t batch = IsoformReadAhead::kBatchSize;
    for (const std::size_t count : {std::size_t{1}, batch - 1, batch, batch + 1, 3 * batch + 17}) {
        ScratchFile file{Isoforms(count), ".gtf"};
        IsoformReadAhead reader{file.Path()};
        std::vector<std::size_t> sizes;
        const std::vector<std::string> ids = ReadIds(reader, &sizes);
        ASSERT_EQ(ids.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(ids[i], "T" + std::to_string(i));
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], batch) << "batch " << i << " of " << count << " isoforms";
        // Past the end it stays at the end.
        EXPECT_TRUE(reader.Next().empty());
        EXPECT_TRUE(reader.Next().empty());
    }
}

TEST(IsoformReadAheadTest, ReadingFailureIsRaisedByNextWithTheReadersMessage)
{
    // The bad record lies two batches in, so the failure happens on the
    // reader thread while earlier batches are still being handed out.
    const std::size_t good = 2 * IsoformReadAhead::kBatchSize + 5;
    const std::string text = Isoforms(good) + "chr1\tt\texon\n";
    ScratchFile file{text, ".gtf"};

    std::string expected;
    try {
        GffTranscriptReader2 plain{file.Path(), GffGeneNameRequired::NO};
        Isoform isoform;
        while (plain.GetNext(isoform)) {}
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_NE(expected.find("improper number of fields"), std::string::npos) << expected;

    IsoformReadAhead reader{file.Path()};
    std::size_t read = 0;
    EXPECT_EQ(ErrorText([&] {
                  for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next())
                      read += batch.size();
              }),
              expected);
    EXPECT_LE(read, good);
}

TEST(IsoformReadAheadTest, DestroyedMidFileWithoutWaitingForTheRest)
{
    ScratchFile file{Isoforms(5 * IsoformReadAhead::kBatchSize), ".gtf"};
    IsoformReadAhead reader{file.Path()};
    EXPECT_EQ(reader.Next().size(), IsoformReadAhead::kBatchSize);
    // The destructor stops the reader thread that is reading ahead.
}

// Piece tasks own what they use: a reader dropped mid-file leaves the pool's
// queued and running pieces nothing freed to touch, and the pool goes on.
TEST(IsoformReadAheadTest, PiecesOutliveAReaderDroppedMidFile)
{
    ScratchFile file{Isoforms(3000), ".gtf"};
    Parallel::ThreadPool pool{3, 16};
    for (int round = 0; round < 20; ++round) {
        IsoformReadAhead reader{file.Path(), pool, 2 * pool.ThreadCount(), 2000};
        EXPECT_FALSE(reader.Next().empty());
    }
    std::atomic<bool> after{false};
    pool.Submit([&after] { after.store(true); });
    pool.WaitUntil([&after] { return after.load(); });
}

// The same isoforms with a gene record before every fifth transcript and a
// comment here and there, as assemblers write them.
std::string IsoformsWithGenes(std::size_t count)
{
    std::string text;
    std::size_t line = 0;
    const std::string plain = Isoforms(count);
    for (std::size_t begin = 0; begin < plain.size();) {
        const std::size_t end = plain.find('\n', begin) + 1;
        const std::string_view current{plain.data() + begin, end - begin};
        if (current.find("\ttranscript\t") != std::string_view::npos && line % 15 == 1)
            text += "chr1\tt\tgene\t1\t900000000\t.\t+\t.\tgene_id \"G\";\n";
        if (line % 7 == 3) text += "# a comment\n";
        text += current;
        begin = end;
        ++line;
    }
    return text;
}

// What the streaming reader makes of the file: its ids, or its error text.
std::string Streamed(const std::string& path, std::vector<std::string>& ids)
{
    return ErrorText([&] {
        IsoformReadAhead reader{path};
        ids = ReadIds(reader, nullptr);
    });
}

TEST(IsoformReadAheadTest, PiecesGiveTheStreamedIsoformsWhateverTheirSizeAndThreads)
{
    ScratchFile file{IsoformsWithGenes(600), ".gtf"};
    std::vector<std::string> expected;
    ASSERT_EQ(Streamed(file.Path(), expected), "no error");
    ASSERT_EQ(expected.size(), 600u);
    // A byte per piece cuts at every transcript; the largest is one piece.
    for (const int64_t bytes : {int64_t{1}, int64_t{150}, int64_t{4096}, int64_t{1} << 30}) {
        for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
            Parallel::ThreadPool pool{threads, 16};
            IsoformReadAhead reader{file.Path(), pool, 2 * pool.ThreadCount(), bytes};
            EXPECT_EQ(ReadIds(reader, nullptr), expected) << bytes << " bytes, " << threads;
            EXPECT_TRUE(reader.Next().empty());
        }
    }
}

// Every field of every isoform, or the error, as text. The isoforms before
// an error are not compared: the streaming reader loses its last batch.
std::string DescribedRead(const std::function<void(std::vector<Isoform>&)>& read)
{
    std::vector<Isoform> isoforms;
    std::string text = ErrorText([&] { read(isoforms); }) + "\n";
    if (text != "no error\n") return text;
    for (const Isoform& i : isoforms) {
        text += i.id + "|" + i.chrom + "|" + (i.minus ? "-" : "+") + "|" + std::to_string(i.start) +
                "|" + std::to_string(i.end) + "|" + i.geneId + "|" + i.geneName + "|" +
                std::to_string(i.length) + "|";
        for (const auto& [from, to] : i.exons)
            text += std::to_string(from) + "-" + std::to_string(to) + ",";
        text += "|";
        for (const auto& [from, to] : i.junctions)
            text += std::to_string(from) + "^" + std::to_string(to) + ",";
        text += "\n";
    }
    return text;
}

std::string ReadAllOf(const std::string& path, Parallel::ThreadPool* pool, int64_t bytes)
{
    return DescribedRead([&](std::vector<Isoform>& isoforms) {
        std::unique_ptr<IsoformReadAhead> reader =
            pool ? std::make_unique<IsoformReadAhead>(path, *pool, bytes)
                 : std::make_unique<IsoformReadAhead>(path);
        for (auto batch = reader->Next(); !batch.empty(); batch = reader->Next())
            for (Isoform& isoform : batch)
                isoforms.push_back(std::move(isoform));
    });
}

// Pieces are read from views of their lines, unless a line or transcript
// is out of the ordinary, when the streaming reader reads the piece: either
// way every field of every isoform, and every error, is the streamed one.
TEST(IsoformReadAheadTest, PiecesMakeTheStreamedIsoformsOfUnusualTranscripts)
{
    const std::string a = "gene_id \"G1\"; transcript_id \"A\";";
    const std::string b = "gene_id=G2; transcript_id=B; gene_name=N2";
    const auto line = [](const std::string& type, int start, int end, const std::string& attrs,
                         const std::string& strand = "+", const std::string& chrom = "chr1") {
        return chrom + "\tsrc\t" + type + "\t" + std::to_string(start) + "\t" +
               std::to_string(end) + "\t.\t" + strand + "\t.\t" + attrs + "\n";
    };
    const std::string twoExons =
        line("transcript", 100, 900, a) + line("exon", 700, 900, a) + line("exon", 100, 200, a);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"exons out of order, CDS and UTR children, a gene after",
         twoExons + line("CDS", 150, 200, a) + line("UTR", 700, 750, a) +
             line("gene", 1, 5000, "gene_id \"G2\";")},
        {"mRNA, unquoted ids with '=', gene name, minus and unstranded",
         line("mRNA", 1000, 2000, b, "-") + line("exon", 1000, 1100, b, "-") +
             line("exon", 1500, 2000, b, "-") + line("transcript", 10, 20, a, ".") +
             line("exon", 10, 20, a, ".")},
        {"a repeated exon, scores, frames and tab runs",
         "chr2\tsrc\ttranscript\t5\t50\t0.5\t+\t0\t" + a + "\nchr2\t\tsrc\texon\t5\t10\t7\t+\t.\t" +
             a + "\n" + "chr2\tsrc\texon\t5\t10\t.\t+\t2\t" + a + "\n" +
             "chr2\tsrc\texon\t40\t50\t.\t+\t.\t" + a + "\n"},
        {"CRLF line ends and comments between lines",
         "chr3\tsrc\ttranscript\t1\t100\t.\t+\t.\t" + a +
             "\r\n# note\r\nchr3\tsrc\texon\t1\t100\t.\t+\t.\t" + a + "\r\n"},
        {"records before the first transcript and between a gene and the next",
         line("exon", 1, 5, a) + line("gene", 1, 5000, "gene_id \"G1\";") + twoExons +
             line("gene", 1, 5000, "gene_id \"G1\";") + line("exon", 1, 5, a) + twoExons +
             line("gene", 1, 5000, "gene_id \"G1\";")},
        {"a blank line", twoExons + "\n" + twoExons},
        {"a child of another transcript", twoExons + line("exon", 300, 400, b)},
        {"a child outside its transcript", twoExons + line("exon", 50, 120, a)},
        {"a transcript without exons", line("transcript", 10, 20, a) + line("CDS", 10, 20, a)},
        {"a transcript that ends before it starts", line("transcript", 30, 20, a)},
        {"a bad number", twoExons + line("exon", 100, 200, a).replace(15, 3, "1x0")},
        {"a missing transcript id", twoExons + line("exon", 100, 200, "gene_id \"G1\";")},
        // Exon lines that repeat the last one but for their numbers.
        {"exons alike but for their numbers, one out of its transcript",
         line("transcript", 100, 900, a) + line("exon", 100, 200, a) + line("exon", 300, 400, a) +
             line("exon", 500, 900, a) + line("exon", 850, 950, a)},
        {"exons alike but for numbers that are not plain",
         line("transcript", 100, 900, a) + line("exon", 100, 200, a) +
             "chr1\tsrc\texon\t300\t\t400\t.\t+\t.\t" + a + "\n" +
             "chr1\tsrc\texon\t+500\t600\t.\t+\t.\t" + a + "\n" +
             "chr1\tsrc\texon\t700\t0000000900\t.\t+\t.\t" + a + "\n"},
        {"exons alike but for their numbers, then another transcript alike",
         line("transcript", 100, 900, a) + line("exon", 100, 200, a) + line("exon", 700, 900, a) +
             line("transcript", 1000, 2000, a) + line("exon", 1000, 1100, a) +
             line("exon", 1900, 2000, a)},
        {"exons alike in all but the attributes' end",
         line("transcript", 100, 900, a) + line("exon", 100, 200, a + " exon_number \"1\";") +
             line("exon", 300, 400, a + " exon_number \"2\";") + line("exon", 700, 900, a) +
             line("exon", 800, 850, a + " x")},
    };
    for (const auto& [what, body] : cases) {
        ScratchFile file{"##gff-version 2\n" + body + body, ".gtf"};
        const std::string expected = ReadAllOf(file.Path(), nullptr, 0);
        for (const int64_t bytes : {int64_t{1}, int64_t{1} << 20}) {
            Parallel::ThreadPool pool{2, 16};
            EXPECT_EQ(ReadAllOf(file.Path(), &pool, bytes), expected) << what << ", " << bytes;
        }
    }
}

TEST(IsoformReadAheadTest, AByteOrderMarkAtTheStartIsPassedOver)
{
    // The isoforms, or the error and its line, of the file without the mark,
    // whether streamed or in pieces (the first of which begins after it).
    const std::string good = IsoformsWithGenes(40);
    const std::string first = good.substr(good.find('\n') + 1);
    const std::vector<std::string> texts{good, first, good + "chr1\tt\texon\n" + good,
                                         "chr1\tt\texon\n" + first};
    const Testing::ScratchDir dir;
    for (const std::string& text : texts) {
        const std::string path = dir.Write("mark.gtf", text);
        const std::string expected = ReadAllOf(path, nullptr, 0);
        dir.Write("mark.gtf", "\xEF\xBB\xBF" + text);
        EXPECT_EQ(ReadAllOf(path, nullptr, 0), expected);
        for (const int64_t bytes : {int64_t{1}, int64_t{150}, int64_t{1} << 20}) {
            Parallel::ThreadPool pool{2, 16};
            EXPECT_EQ(ReadAllOf(path, &pool, bytes), expected) << bytes << " bytes";
        }
    }
}

TEST(IsoformReadAheadTest, PiecesFailWithTheStreamedErrorAfterTheIsoformsBeforeIt)
{
    // Bad lines deep in the file, in a later piece than the first, so that
    // the line number must be counted from the top; two bad lines, so that
    // the first in the file is the one reported though a later piece may
    // fail first.
    const std::string good = IsoformsWithGenes(300);
    const std::string bad = "chr1\tt\texon\n";
    // With the isoforms before the bad line: a bad exon line fails the
    // transcript it would belong to.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {good + bad + IsoformsWithGenes(3), 299},
        {good + bad + good + "chr1\tt\ttranscript\t5\t1\t.\t+\t.\ttranscript_id \"X\";\n", 299},
        {good + "chr1\tt\ttranscript\t5\t1\t.\t+\t.\tgene_id \"G\"; transcript_id \"X\";\n" + good,
         300},
        {"##gff-version 2\n# nothing else\n", 0},
        {"chr1\tt\texon\t1\t5\t.\t+\t.\tgene_id \"G\"; transcript_id \"X\";\n", 0},
        {"", 0}};
    for (const auto& [text, before] : cases) {
        ScratchFile file{text, ".gtf"};
        std::vector<std::string> streamedIds;
        const std::string expected = Streamed(file.Path(), streamedIds);
        ASSERT_NE(expected, "no error");
        for (const int64_t bytes : {int64_t{1}, int64_t{2000}}) {
            std::vector<std::string> ids;
            Parallel::ThreadPool pool{4, 16};
            const std::string error = ErrorText([&] {
                IsoformReadAhead reader{file.Path(), pool, 2 * pool.ThreadCount(), bytes};
                for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next())
                    for (const Isoform& isoform : batch)
                        ids.push_back(isoform.id);
            });
            EXPECT_EQ(error, expected) << bytes << " bytes";
            // Every isoform before the bad line, in order.
            ASSERT_EQ(ids.size(), before) << bytes << " bytes";
            for (std::size_t i = 0; i < before; ++i)
                EXPECT_EQ(ids[i], "T" + std::to_string(i));
        }
    }
    // A file that cannot be opened fails alike.
    std::vector<std::string> none;
    const std::string missing = "/nonexistent/isoforms.gtf";
    Parallel::ThreadPool pool{2, 16};
    EXPECT_EQ(ErrorText([&] { IsoformReadAhead reader(missing, pool, 2 * pool.ThreadCount()); }),
              Streamed(missing, none));
}

// A file cut shorter after its pieces were cut: a piece would be read in
// part (its last line perhaps cut in the middle) and those after it as
// empty, so the read fails instead of ending early without a word.
TEST(IsoformReadAheadTest, PiecesOfAFileThatBecameShorterFail)
{
    const std::string text = Isoforms(40);
    ScratchFile file{text, ".gtf"};
    // Before the transcript line of isoform 30, in neither the first nor
    // the last piece.
    const std::size_t cut = text.find("chr1\tt\ttranscript\t30001\t");
    Parallel::ThreadPool pool{1, 16};
    std::atomic<bool> started{false};
    std::atomic<bool> open{false};
    // Holds the one thread, so that no piece is read before the cut.
    pool.Submit([&] {
        started = true;
        pool.Notify();
        while (!open.load())
            std::this_thread::yield();
    });
    pool.WaitUntil([&] { return started.load(); });
    const std::string error = ErrorText([&] {
        IsoformReadAhead reader{file.Path(), pool, 2 * pool.ThreadCount(), 1000};
        std::filesystem::resize_file(file.Path(), cut);
        open = true;
        for (auto batch = reader.Next(); !batch.empty(); batch = reader.Next()) {}
    });
    open = true;
    EXPECT_EQ(error, GffFileException{"could not read file " + file.Path() +
                                      ": it became shorter while it was read"}
                         .what());
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
