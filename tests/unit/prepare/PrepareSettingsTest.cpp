/*
 * Checks how an input file is classified, what its prepared copy and index are called, and how a
 * file that lists other files is told from an input of its own. Real files go into a scratch
 * directory first, since the results depend on content as well as name. PrepareInput is then
 * compared by its three fields and ReadFileOfFilenames by the paths it returns. An empty result
 * from the latter means the file is not a list, while a list with a bad entry throws. Errors are
 * compared by their full text, so rewording a message breaks these tests.
 */
#include "ErrorText.h"
#include "ScratchDir.h"
#include "prepare/PrepareSettings.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

// One GTF record with its newline. It is the content of annotation inputs and also stands for a
// file whose first line names no existing file.
const std::string GeneLine = "chr1\tt\tgene\t1\t50\t.\t+\t.\tgene_id \"G1\"; gene_name \"n\";\n";

// The copy gets ".sorted" before its last extension, or at the end if it has none, and the index
// adds ".tvi" to the copy's name. For FASTA, Output is the input itself and the index adds ".fai".
TEST(PrepareInput, NamesTheCopyAndIndexAfterTheInput)
{
    Testing::ScratchDir dir;
    struct Case
    {
        std::string input;
        std::string text;
        std::string output;
        std::string index;
        FileType type;
    };
    // A ".sorted" already in the name is not taken as a sign of sorted content: "genes.sorted.gtf"
    // gets a second one, which keeps output and input apart.
    const std::vector<Case> cases{
        {"genes.gtf", GeneLine, "genes.sorted.gtf", "genes.sorted.gtf.tvi",
         FileType::GENE_ANNOTATION},
        {"genes.sorted.gtf", GeneLine, "genes.sorted.sorted.gtf", "genes.sorted.sorted.gtf.tvi",
         FileType::GENE_ANNOTATION},
        {"peaks.bed", "chr1\t1\t2\n", "peaks.sorted.bed", "peaks.sorted.bed.tvi",
         FileType::OTHER_TEXT},
        {"junctions", "chr1\t1\t2\n", "junctions.sorted", "junctions.sorted.tvi",
         FileType::OTHER_TEXT},
        // A leading "." starts no extension.
        {".hidden", "chr1\t1\t2\n", ".hidden.sorted", ".hidden.sorted.tvi", FileType::OTHER_TEXT},
        {"genome.fa", ">s\nAC\n", "genome.fa", "genome.fa.fai", FileType::FASTA},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.input, c.text);
        const PrepareInput input{path};
        EXPECT_EQ(input.Output, fs::path{dir / c.output}) << c.input;
        EXPECT_EQ(input.Index, fs::path{dir / c.index}) << c.input;
        EXPECT_EQ(input.Type, c.type) << c.input;
    }
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { PrepareInput{dir / "missing.bed"}; }),
              "file: '" + (dir / "missing.bed") + "' does not exist");
}

// Compression is told by content: a plain file named "*.gz" is plain text,
// BGZF FASTA is FASTA whatever its name says (a ".gz" or ".bgz" dropped to
// read its type), and every other compressed input is refused.
TEST(PrepareInput, CompressionIsToldByContent)
{
    Testing::ScratchDir dir;
    // Both writers close the file before returning its path, because buffered data reaches the
    // disk at close. The checks are EXPECT, as ASSERT returns no value and would not compile in a
    // lambda returning a string.
    const auto bgzf = [&](const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        BGZF* out = bgzf_open(path.c_str(), "w");
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(bgzf_close(out), 0);
        return path;
    };
    const auto gzip = [&](const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        gzFile out = gzopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        gzclose(out);
        return path;
    };

    // The last extension is ".gz", so ".sorted" lands between ".bed" and ".gz".
    const PrepareInput plain{dir.Write("peaks.bed.gz", "chr1\t1\t2\n")};
    EXPECT_EQ(plain.Type, FileType::OTHER_TEXT);
    EXPECT_EQ(plain.Output, fs::path{dir / "peaks.bed.sorted.gz"});
    EXPECT_EQ(plain.Index, fs::path{dir / "peaks.bed.sorted.gz.tvi"});

    for (const std::string name : {"genome.fa.gz", "genome.fa", "genome.fasta.bgz"}) {
        const std::string path = bgzf(name, ">s\nAC\n");
        const PrepareInput input{path};
        EXPECT_EQ(input.Type, FileType::FASTA) << name;
        EXPECT_EQ(input.Output, fs::path{path}) << name;
        EXPECT_EQ(input.Index, fs::path{path + ".fai"}) << name;
    }

    // This overwrites the "genome.fa.gz" that the loop above wrote as BGZF and saw accepted, so
    // the same name is now refused for its content alone.
    const std::string gzipped = gzip("genome.fa.gz", ">s\nAC\n");
    // The suggested command replaces the three characters of ".gz", giving "genome.fa.bgz", so it
    // does not write over its own input.
    EXPECT_EQ(Testing::ErrorText([&] { PrepareInput{gzipped}; }),
              "file: '" + gzipped +
                  "' is gzipped FASTA, but not BGZF: only plain or BGZF-compressed FASTA can be "
                  "indexed. Please unzip it and compress it again with bgzip. 'zcat " +
                  gzipped + " | bgzip > " + gzipped.substr(0, gzipped.size() - 3) +
                  ".bgz' makes a BGZF copy beside it.");
    const std::string refused =
        "' is gzipped. Gzipped data is not supported. Please unzip to plain text. Note that "
        "this may require sorting and indexing the new text file if a .tvi file is required. "
        "See tarsel sort' and 'tarsel index' for usage.\n";
    // BGZF helps FASTA but not the BED and FASTQ files here, which are refused like the gzipped
    // GTF. All three files are written before the first check.
    for (const std::string& path : {bgzf("peaks.bed.gz", "chr1\t1\t2\n"),
                                    gzip("genes.gtf.gz", GeneLine), bgzf("reads.fq.gz", "@r\n")}) {
        EXPECT_EQ(Testing::ErrorText([&] { PrepareInput{path}; }), "file: '" + path + refused);
    }
}

TEST(ReadFileOfFilenames, ListsEveryLineInOrder)
{
    Testing::ScratchDir dir;
    const std::string a = dir.Write("a.bed", "chr1\t1\t2\n");
    const std::string b = dir.Write("b.gtf", GeneLine);
    const std::string c = dir.Write("c.fa", ">s\nAC\n");

    const std::string list = dir.Write("list.txt", a + "\n" + b + "\n\n" + c + "\n");
    EXPECT_EQ(ReadFileOfFilenames(list), (std::vector<fs::path>{a, b, c}));

    // A record, or a name too long for any file system, names nothing.
    EXPECT_TRUE(ReadFileOfFilenames(b).empty());
    // The first line decides: the second names an existing file, yet the result is empty. A name
    // of 5000 characters exceeds the 4096-byte path limit of Linux, and that must not surface as
    // an exception.
    const std::string longName = dir.Write("long.txt", std::string(5000, 'x') + "\n" + a + "\n");
    EXPECT_TRUE(ReadFileOfFilenames(longName).empty());

    // A gzip-compressed list is read as a list.
    const std::string zipped = dir / "list.txt.gz";
    gzFile out = gzopen(zipped.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string text = a + "\n" + c + "\n";
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    EXPECT_EQ(ReadFileOfFilenames(zipped), (std::vector<fs::path>{a, c}));
}

// An entry that names nothing is an error naming the entry, the list and the
// line (empty lines counted), wherever it stands; a ".fofn" name makes the
// file a list even when its first entry is the one missing.
TEST(ReadFileOfFilenames, MissingEntryNamesEntryListAndLine)
{
    Testing::ScratchDir dir;
    const std::string a = dir.Write("a.bed", "chr1\t1\t2\n");
    const std::string missing = dir / "missing.bed";
    struct Case
    {
        std::string name;
        std::string text;
        int line;
    };
    const std::vector<Case> cases{
        {"second.txt", a + "\n" + missing + "\n" + a + "\n", 2},
        {"last.txt", a + "\n\n" + a + "\n\n" + missing, 5},
        {"first.fofn", missing + "\n" + a + "\n", 1},
        {"upper.FOFN", "\n" + missing + "\n", 2},
    };
    for (const auto& c : cases) {
        const std::string list = dir.Write(c.name, c.text);
        EXPECT_EQ(Testing::ErrorText<std::runtime_error>([&] { ReadFileOfFilenames(list); }),
                  "file: '" + missing +
                      "', listed in a file of file names, does not exist\n  list: " + list +
                      "\n  line: " + std::to_string(c.line))
            << c.name;
    }
    // Without that name, a first line naming nothing means the file is an
    // input of its own.
    EXPECT_TRUE(ReadFileOfFilenames(dir.Write("first.txt", missing + "\n" + a + "\n")).empty());
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
