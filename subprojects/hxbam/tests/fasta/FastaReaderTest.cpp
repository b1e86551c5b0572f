/*
 * Checks what FastaReader makes of FASTA text: the records it joins from their lines, the line
 * number it gives for each header, and the messages for files it refuses. Small texts are written
 * to scratch files, read through ReadFastaRecords and compared as ReadRecord values. Where Python
 * with pysam is found, random and real files are also read by pysam's parser and the two lists
 * compared, with the line numbers set to 0 because that parser's output carries none.
 */
#include "Commands.h"
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FastaReader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// Equality is defaulted and so takes in the line as well as the texts. Records from pysam, which
// carry 0 there, therefore match only after WithoutLines.
struct ReadRecord
{
    std::string header;
    std::string sequence;
    int64_t line;

    bool operator==(const ReadRecord&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints records with it when a comparison
// fails, so it has to stay in the same namespace as ReadRecord.
std::ostream& operator<<(std::ostream& os, const ReadRecord& record)
{
    return os << "{'" << record.header << "', '" << record.sequence << "', " << record.line << "}";
}

std::vector<ReadRecord> ReadFastaRecords(const std::string& path)
{
    FastaReader reader{path};
    std::vector<ReadRecord> records;
    // HeaderLine belongs to the reader and not to the record, so it is asked inside the loop,
    // while it still tells of the record just handed out.
    for (const FastaRecord& record : reader)
        records.push_back({record.header, record.sequence, reader.HeaderLine()});
    return records;
}

struct Case
{
    std::string label;
    std::string text;
    std::vector<ReadRecord> expected;
};

TEST(FastaReader, RecordsJoinTheirLinesAndKnowTheirHeaderLine)
{
    const std::vector<Case> cases{
        {"one line each", ">a\nACGT\n>b\nGG\n", {{"a", "ACGT", 1}, {"b", "GG", 3}}},
        {"wrapped", ">a\nACG\nTAC\nG\n>b\nTT\nT\n", {{"a", "ACGTACG", 1}, {"b", "TTT", 5}}},
        {"no final newline", ">a\nAC\nGT", {{"a", "ACGT", 1}}},
        {"description kept whole",
         ">m/1 full_length_coverage=2;length=9\tx\nAC\n",
         {{"m/1 full_length_coverage=2;length=9\tx", "AC", 1}}},
        {"blank lines anywhere",
         "\n\n>a\nAC\n\nGT\n\n>b\n\nT\n\n",
         {{"a", "ACGT", 3}, {"b", "T", 8}}},
        {"header without sequence",
         ">a\n>b\nAC\n>c\n",
         {{"a", "", 1}, {"b", "AC", 2}, {"c", "", 4}}},
        {"empty header", ">\nAC\n", {{"", "AC", 1}}},
        // The CR of a CR LF line end is neither part of a header nor a base.
        {"CRLF", ">a x\r\nAC\r\nGT\r\n\r\n>b\r\nT\r\n", {{"a x", "ACGT", 1}, {"b", "T", 5}}},
        {"case and gaps kept", ">a\nacgtN-*\n", {{"a", "acgtN-*", 1}}},
        {"byte-order mark", "\xEF\xBB\xBF>a\nAC\n", {{"a", "AC", 1}}},
        {"empty file", "", {}},
        {"blank lines only", "\n\r\n\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ScratchFile file{c.text, ".fa"};
        EXPECT_EQ(ReadFastaRecords(file.Path()), c.expected);
    }
}

TEST(FastaReader, EndOfFileLeavesTheRecordAsItWas)
{
    const ScratchFile file{">a\nAC\n", ".fa"};
    FastaReader reader{file.Path()};
    FastaRecord record;
    // The constructor has already looked for the first header, since it is what throws on text
    // before one, yet the line stays 0 until GetNext has handed out a record.
    EXPECT_EQ(reader.HeaderLine(), 0);
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
    // Asking again after the end is allowed and gives the same answer. The checks below then show
    // that neither call cleared the record or moved the header line.
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_EQ(record.header, "a");
    EXPECT_EQ(record.sequence, "AC");
    EXPECT_EQ(reader.HeaderLine(), 1);
    EXPECT_EQ(reader.Filename(), file.Path());
}

TEST(FastaReader, TextBeforeTheFirstHeaderIsRefusedWithItsLine)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ACGT\n>a\nAC\n", "'ACGT' (file '<f>', line 1)"},
        {"\n\n NNN\n>a\n", "' NNN' (file '<f>', line 3)"},
        {"a>\n", "'a>' (file '<f>', line 1)"},
        {"AC", "'AC' (file '<f>', line 1)"},
    };
    for (const auto& [text, where] : cases) {
        SCOPED_TRACE(text);
        const ScratchFile file{text, ".fa"};
        std::string expected = "text before the first header of the FASTA file: " + where;
        expected.replace(expected.find("<f>"), 3, file.Path());
        EXPECT_EQ(ErrorText<std::runtime_error>([&] { FastaReader{file.Path()}; }), expected);
    }
    // The caller's word for the file goes into the message.
    const ScratchFile file{"AC\n", ".fa"};
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { FastaReader(file.Path(), "dedup FASTA"); }),
              "text before the first header of the dedup FASTA: 'AC' (file '" + file.Path() +
                  "', line 1)");
}

TEST(FastaReader, FilesThatCannotBeOpenedOrReadAreNamedWithTheReason)
{
    const ScratchDir dir;
    const std::string missing = dir / "missing.fa";
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { FastaReader{missing}; }),
              "could not open FASTA file '" + missing + "': No such file or directory");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { FastaReader(missing, "dedup FASTA"); }),
              "could not open dedup FASTA '" + missing + "': No such file or directory");

    // A directory opens for reading and fails at its first read.
    const std::string folder = dir / "folder.fa";
    fs::create_directory(folder);
    // The number is that of the last line read, and 0 says that the failure came before any line.
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { FastaReader{folder}; }),
              "could not read FASTA file '" + folder + "' after line 0: Is a directory");
}

// pysam's own FASTA parser, one "<header>\t<sequence>" line per record;
// its name and comment are the header split at the first blank.
std::vector<ReadRecord> PysamRecords(const std::string& python, const std::string& path)
{
    // The script stands between double quotes in the shell command, so it uses only single quotes
    // itself. The doubled backslashes leave the escapes for Python to read, while the single ones
    // here end the script's own lines.
    const std::string script =
        "import pysam, sys\n"
        "for r in pysam.FastxFile(sys.argv[1]):\n"
        "    h = r.name + (' ' + r.comment if r.comment else '')\n"
        "    sys.stdout.write(h + '\\t' + r.sequence + '\\n')\n";
    std::istringstream output{RunCommand(python + " -c \"" + script + "\" '" + path + "'")};
    std::vector<ReadRecord> records;
    for (std::string line; std::getline(output, line);) {
        // Splitting at the first tab works only while the headers hold none. The script also joins
        // name and comment with one blank, so headers with other spacing would not come back as
        // they were.
        const size_t tab = line.find('\t');
        records.push_back({line.substr(0, tab), line.substr(tab + 1), 0});
    }
    return records;
}

std::vector<ReadRecord> WithoutLines(std::vector<ReadRecord> records)
{
    for (ReadRecord& record : records)
        record.line = 0;
    return records;
}

TEST(FastaReader, AgreesWithPysamOnRandomWrappedFiles)
{
    const std::string python = PythonWithPysam();
    if (python.empty()) GTEST_SKIP() << "python3 with pysam not found";
    // The fixed seed gives the same 20 files in every run, so a failure can be repeated.
    std::mt19937 random{20261215};
    const ScratchDir dir;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        const size_t records = 1 + random() % 8;
        for (size_t r = 0; r < records; ++r) {
            text += ">seq" + std::to_string(round) + "_" + std::to_string(r);
            if (random() % 2) text += " length=" + std::to_string(random() % 1000) + ";CB=AC";
            text += '\n';
            // The length is 0 to 299 and the width 1 to 80. A length of 0 leaves a header without
            // sequence, and 130 bases at width 60 make lines of 60, 60 and 10.
            const size_t length = random() % 300;
            const size_t width = 1 + random() % 80;
            for (size_t i = 0; i < length; i += width) {
                std::string bases;
                for (size_t k = i; k < std::min(length, i + width); ++k)
                    bases += "ACGTNacgtn"[random() % 10];
                text += bases + '\n';
                // About one line in ten is followed by a blank one, which both parsers have to
                // pass over inside a record.
                if (random() % 10 == 0) text += '\n';
            }
        }
        const std::string path = dir.Write("random.fa", text);
        SCOPED_TRACE(text);
        EXPECT_EQ(WithoutLines(ReadFastaRecords(path)), PysamRecords(python, path));
    }
}

TEST(FastaReader, AgreesWithPysamOnRealReferences)
{
    const std::string python = PythonWithPysam();
    if (python.empty()) GTEST_SKIP() << "python3 with pysam not found";
    // Counts the files that were really compared, so that with neither present the test is
    // reported as skipped and does not pass without having checked anything.
    int checked = 0;
    for (const char* relative :
         {"mouse_Mapt_toy/src/MAPT.Mouse.reference.fasta", "mouse_chr9_1-4000000/src/chr9.4M.fa"}) {
        const std::string path = RealDataPath(relative);
        if (!fs::exists(path)) continue;
        SCOPED_TRACE(path);
        const std::vector<ReadRecord> ours = ReadFastaRecords(path);
        // Two empty lists would be equal, so a file from which nothing was read must fail here
        // first.
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(WithoutLines(ours), PysamRecords(python, path));
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no real-data FASTA found";
}

}  // namespace
