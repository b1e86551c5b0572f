#include "ErrorText.h"
#include "ScratchDir.h"
#include "io/gff/IsoformReadAhead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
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

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
