/*
 * Checks the exact text GffWriter produces, first into string streams and then into files of a
 * scratch directory. One helper parses a record and another builds the line expected for it from
 * the same arguments, so both must be changed together. The stream tests cover header lines and
 * the order of records; the file tests cover compression by name, the moment a file appears, and
 * failures to open or write.
 */
#include "Commands.h"
#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "io/gff/GffWriter.h"
#include "io/index/TviIndex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ErrorText;

namespace fs = std::filesystem;

// Kept in the writer's own spelling, since the same string serves as input and as expected output.
// It has a gene name because WriterRec parses with GffGeneNameRequired::YES.
const std::string WriterAttrs = R"(gene_id "G"; transcript_id "T"; gene_name "N";)";

GffRecord WriterRec(const std::string& type, const std::string& strand = "+",
                    const std::string& score = ".", const std::string& frame = ".")
{
    return GffRecord::FromLine("chr1\tsrc\t" + type + "\t1\t100\t" + score + "\t" + strand + "\t" +
                                   frame + "\t" + WriterAttrs,
                               GffGeneNameRequired::YES);
}

std::string WriterLine(const std::string& type, const std::string& strand = "+",
                       const std::string& score = ".", const std::string& frame = ".")
{
    return "chr1\tsrc\t" + type + "\t1\t100\t" + score + "\t" + strand + "\t" + frame + "\t" +
           WriterAttrs + "\n";
}

TEST(GffWriterTest, HeaderLines)
{
    struct Case
    {
        std::vector<std::string> lines;
        bool omit;
        std::string expected;
    };
    // In the last case the version lines passed in are dropped in favour of the writer's own, a
    // line already starting with ## is kept, and the others get ## in front, so #one becomes
    // ###one and an empty line becomes ##.
    const std::vector<Case> cases{
        {{}, false, "##gff-version 3\n"},
        {{}, true, ""},
        {{"##gff-version 3", "# gff-version 2", "##kept", "plain", "#one", ""},
         false,
         "##gff-version 3\n##kept\n##plain\n###one\n##\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        GffWriter writer{out, c.lines, c.omit};
        writer.Close();
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(GffWriterTest, TranscriptsAndGenesOneRecordPerLine)
{
    std::ostringstream out;
    {
        // With the header omitted only records are expected. Close is not called, so the text must
        // be complete in the stream once the writer is destroyed.
        GffWriter writer{out, {}, true};
        writer.Write(GffTranscript{
            WriterRec("transcript"),
            {WriterRec("exon"), WriterRec("exon", "+", "5"), WriterRec("CDS", "+", ".", "2")}});
        // Strands differ between the gene, its transcripts and their exons, and each must come out
        // as it went in.
        GffGene gene{WriterRec("gene", "-"), {}};
        gene.transcripts.push_back(GffTranscript{WriterRec("transcript", "."),
                                                 {WriterRec("exon", "."), WriterRec("exon", "?")}});
        gene.transcripts.push_back(GffTranscript{WriterRec("mRNA", "-"),
                                                 {WriterRec("exon", "-"), WriterRec("exon", "-")}});
        writer.Write(gene);
    }
    EXPECT_EQ(out.str(), WriterLine("transcript") + WriterLine("exon") +
                             WriterLine("exon", "+", "5.000000") +
                             WriterLine("CDS", "+", ".", "2") + WriterLine("gene", "-") +
                             WriterLine("transcript", ".") + WriterLine("exon", ".") +
                             WriterLine("exon", "?") + WriterLine("mRNA", "-") +
                             WriterLine("exon", "-") + WriterLine("exon", "-"));
}

class GffWriterFileTest : public ::testing::Test
{
protected:
    Testing::ScratchDir scratch_;
    // Initialised from scratch_, so it must stay declared after it.
    const fs::path dir_ = scratch_.Path();
};

// A name that says gzip gets gzip, from every writer of the tool's formats;
// gzip itself reads it back.
TEST_F(GffWriterFileTest, NamesEndingInGzAreWrittenGzipped)
{
    // The capital letters check that the ending is matched whatever its case.
    const std::string gtf = (dir_ / "out.gtf.GZ").string();
    {
        GffWriter writer{gtf, {"made here"}};
        writer.Write(GffTranscript{WriterRec("transcript"), {WriterRec("exon")}});
        writer.Close();
    }
    TviIndex index;
    index.Insert({"chr1", 0, 2});
    const std::string tvi = (dir_ / "out.gtf.tvi.gz").string();
    SaveTviIndex(index, tvi);

    std::ostringstream plain;
    {
        GffWriter writer{plain, {"made here"}};
        writer.Write(GffTranscript{WriterRec("transcript"), {WriterRec("exon")}});
        writer.Close();
    }
    for (const auto& [path, text] :
         {std::pair{gtf, plain.str()}, std::pair{tvi, std::string{"chr1\t0\t2\n"}}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Testing::ReadFile(path).substr(0, 2), "\x1f\x8b");
        // The GTF text expected here came from a writer on a plain stream given the same input, so
        // compression must not change a byte.
        EXPECT_EQ(Testing::RunCommand("gzip -dc '" + path + "'"), text);
    }
}

TEST_F(GffWriterFileTest, FileAppearsOnlyWhenComplete)
{
    const fs::path path = dir_ / "out.gtf";
    {
        GffWriter writer{path.string(), {"made here"}};
        writer.Write(GffTranscript{WriterRec("transcript"), {WriterRec("exon")}});
        EXPECT_FALSE(fs::exists(path));
        writer.Close();
    }
    std::ifstream in{path};
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "##gff-version 3\n##made here\n" + WriterLine("transcript") + WriterLine("exon"));
    EXPECT_FALSE(fs::exists(dir_ / "out.gtf.tmp"));

    // Dropped while an error unwinds: neither the file nor its temporary.
    const fs::path failed = dir_ / "failed.gtf";
    // The writer is destroyed before the handler is entered, without Close having been called.
    try {
        GffWriter writer{failed.string(), {}};
        throw std::runtime_error{"stop"};
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_FALSE(fs::exists(dir_ / "failed.gtf.tmp"));
}

TEST_F(GffWriterFileTest, FailuresNameTheFile)
{
    // The directory in between does not exist, so opening fails in the constructor, before
    // anything is written.
    const std::string missing = (dir_ / "no" / "dir.gtf").string();
    EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                  GffWriter writer{missing, {}};
              }),
              "[hxbam] text file writer ERROR: could not open plain text file:\n  file: " +
                  missing + "\n  reason: No such file or directory");
    // A full device: the write (at the latest the flush) must fail loudly.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::ofstream full{"/dev/full"};
    GffWriter writer{full, {}};
    // The exon lines come to about 146,000 bytes, 2000 times 73, more than a stream usually
    // buffers, so the failure may come from Write as well as from Close; the block below accepts
    // either.
    const GffTranscript t{WriterRec("transcript"), std::vector<GffRecord>(2000, WriterRec("exon"))};
    EXPECT_THROW(
        {
            writer.Write(t);
            writer.Close();
        },
        std::runtime_error);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
