#include <hxbam/fasta/FastaText.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

using namespace Helvix::BAM;

namespace {

TEST(FastaText, NamesAsHtslibDoes)
{
    // samtools faidx gives these names to these headers.
    const struct
    {
        std::string_view header;
        std::string_view name;
    } cases[] = {
        {"chr1", "chr1"},   {"chr1 description", "chr1"},
        {" chr1", "chr1"},  {"\t chr1\tx", "chr1"},
        {"\vchr1", "chr1"}, {"\rchr1", "chr1"},
        {"chr1\r", "chr1"}, {{"chr1\0x", 6}, "chr1"},
        {"  ", ""},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FastaSequenceName(c.header), c.name) << c.header;
}

TEST(FastaText, FindsTheBytesNoTextHolds)
{
    const struct
    {
        std::string_view text;
        char next;
        std::size_t fault;
    } cases[] = {
        {"ACGT\nACGT\n", '\n', 10},
        {"ACGT\r\nACGT\r\n", '\n', 12},
        {"ACGT\r\r\nACGT", '\n', 11},
        {{"ACGT\nAC\0T\n", 10}, '\n', 7},
        {"ACGT\nAC\rT\n", '\n', 7},
        {"ACGT\r\nAC\rT\r\n", '\n', 8},
        {"ACGT\nACGT\r", '\n', 10},
        {"ACGT\nACGT\r", 'A', 9},
        {"ACGT\nACGT\r", '\r', 10},
        {{"AC\rG\0T", 6}, '\n', 2},
        {"", '\n', 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindTextFault(c.text.data(), c.text.size(), c.next), c.fault)
            << std::string{c.text};
    }
}

TEST(FastaText, FaultsInTheWordsOfEveryTextReader)
{
    const auto said = [](std::string_view text, std::size_t at) {
        try {
            ThrowTextFault(text, at, false, "g.fa", 7);
        } catch (const std::runtime_error& error) {
            return std::string{error.what()};
        }
        return std::string{};
    };
    EXPECT_EQ(said({"ACGTACGTAC\0GTACGT", 17}, 10),
              "file: 'g.fa' is binary data, not text (line 7 holds a NUL byte); give the text "
              "file, saved as UTF-8");
    const std::string lone =
        "file: 'g.fa': line 7 holds a carriage return inside it, with text after it on the line; "
        "remove it (save the file with LF line ends)";
    EXPECT_EQ(said("ACG\rT", 3), lone);
    // A CR at the end of what is held, judged by a byte after it.
    EXPECT_EQ(said("ACG\r", 3), lone);
    EXPECT_EQ(said({"A\0C\0G\0T\0", 8}, 1),
              "file: 'g.fa' is UTF-16 text (line 7 holds NUL bytes between its characters); save "
              "it as UTF-8 without a byte-order mark");
}

}  // namespace
