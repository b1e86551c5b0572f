#include "EngineTestKit.h"
#include "classify/engine/Bases.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

TEST(BasesTest, UpperAndComplementTables)
{
    EXPECT_EQ(UpperBase('a'), 'A');
    EXPECT_EQ(UpperBase('T'), 'T');
    EXPECT_EQ(UpperBase('*'), '*');
    EXPECT_EQ(UpperBase('-'), '-');
    const std::string from = "ABCDGHKMNRSTUVWYabcdghkmnrstuvwy*-";
    const std::string to = "TVGHCDMKNYSAABWRTVGHCDMKNYSAABWR*-";
    for (size_t k = 0; k < from.size(); ++k) {
        EXPECT_EQ(ComplementBase(from[k]), to[k]) << from[k];
    }
    // Bytes outside the tables come out as N, never as a NUL byte.
    for (const char c : std::string{"EFIJLOPQXZ0.\n"} + '\0' + '\xff') {
        EXPECT_EQ(ComplementBase(c), 'N') << static_cast<int>(c);
    }
    for (const char c : std::string{"0.\n"} + '\0' + '\xff') {
        EXPECT_EQ(UpperBase(c), 'N') << static_cast<int>(c);
    }
}

TEST(BasesTest, DownstreamWindowCases)
{
    struct Case
    {
        std::string genome;
        char strand;
        ExonList exons;
        int32_t window;
        std::string expected;
    };
    const std::string tail = std::string(10, 'T') + std::string(10, 'C');
    const std::vector<Case> cases{
        // Plus strand: the bases after the last exon, upper-cased.
        {"CCCCCCCCCCacgtn", '+', {{0, 4}, {6, 10}}, 20, "ACGTN"},
        {"CCCCCCCCCCacgtn", '+', {{0, 10}}, 3, "ACG"},
        // Ending at the reference end: an empty window.
        {"CCCCCCCCCC", '+', {{0, 10}}, 20, ""},
        {"CCCCCCCCCCAAAA", '+', {{0, 10}}, 0, ""},
        // Minus strand: the reverse complement of the bases before the start.
        {std::string(80, 'G') + tail + std::string(50, 'A'),
         '-',
         {{100, 150}},
         20,
         std::string(10, 'G') + std::string(10, 'A')},
        // Near the reference start only the bases before the isoform, never
        // its own.
        {"ACGTTTTTTT", '-', {{3, 10}}, 20, "CGT"},
        {"ACGTTTTTTT", '-', {{0, 10}}, 20, ""},
        // A stray byte of the genome becomes N.
        {"CCCC#.", '+', {{0, 4}}, 20, "NN"},
        {std::string{"x"} + '\0' + "AAAA", '-', {{2, 6}}, 20, "NN"},
    };
    for (const auto& c : cases) {
        const Isoform isoform = MakeTestIsoform("I", "", c.strand, c.exons);
        EXPECT_EQ(DownstreamWindow(isoform, c.genome, c.window), c.expected)
            << c.strand << " " << c.exons.front().first;
    }
}

TEST(BasesTest, AnIsoformBeyondItsReferenceFails)
{
    const std::string genome(10, 'A');
    for (const char strand : {'+', '-'}) {
        const Isoform isoform = MakeTestIsoform("I", "", strand, {{11, 20}});
        try {
            DownstreamWindow(isoform, genome, 20);
            FAIL() << strand;
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string{e.what()}.find("basic_string::substr"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
