/*
 * Pins down how CIGAR text is read and printed, how single operations are checked and packed, and
 * what is computed from them. An operation is a 32-bit word with the length in the upper 28 bits
 * and the type code in the lower 4, which is where the length limit of 268435455 comes from. 'M'
 * is refused unless the caller passes CigarCheck::AcceptM. Later tests use FromString as the way
 * to build input for the reference length and the statistics.
 */
#include "ErrorText.h"

#include <hxcopper/data/Cigar.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

namespace {

// Expected from the parser as well as from the constructors, so a refused 'M' in a text does not
// quote that text as other parse errors do.
const std::string MError{
    "[hxcopper] CIGAR operation ERROR: 'M' is not allowed in Helvix BAM files. Use 'X/=' "
    "instead."};

}  // namespace

TEST(Cigar, TextRoundTrips)
{
    // 268435455 is 2^28 - 1, the longest length that fits. Zero lengths and empty text are kept as
    // they are.
    for (const std::string text :
         {"", "10=2X1I3D4=", "3S10=2I4D5X2N1H", "1P", "268435455=", "0=", "5S5=5S"}) {
        EXPECT_EQ(Cigar::FromString(text).ToString(), text);
    }
    const auto cigar = Cigar::FromString("10=2X1I3D4=");
    ASSERT_EQ(cigar.size(), 5U);
    EXPECT_EQ(cigar[0].Type(), CigarOperationType::SEQUENCE_MATCH);
    EXPECT_EQ(cigar[0].Length(), 10U);
    EXPECT_EQ(cigar[3].Type(), CigarOperationType::DELETION);
    EXPECT_EQ(cigar[3].Char(), 'D');
}

TEST(Cigar, PrintsItsTypeName)
{
    // Streaming wraps the text in the type name, while ToString gives the bare CIGAR that can be
    // parsed again.
    std::ostringstream out;
    out << Cigar::FromString("10=2X1I3D4=") << '|' << Cigar{};
    EXPECT_EQ(out.str(), "Cigar(10=2X1I3D4=)|Cigar()");
}

TEST(Cigar, LooseTextThatStillReadsOneWay)
{
    // Trailing digits are dropped; a letter without digits has length 0.
    EXPECT_EQ(Cigar::FromString("5=3").ToString(), "5=");
    EXPECT_EQ(Cigar::FromString("=").ToString(), "0=");
    // The limit applies to the value and not to the number of digits, so leading zeros are
    // harmless.
    EXPECT_EQ(Cigar::FromString("0000012I").ToString(), "12I");
}

TEST(Cigar, RefusesTextItCannotStore)
{
    // Letters are case-sensitive, and a space is shown as \x20 so that it can be seen in the
    // message. 268435456 is the first length that is too long; the run of nines would not fit 64
    // bits either, so the length has to be checked while the digits are being read.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"4B", "[hxcopper] CIGAR ERROR: unknown operation 'B' in: 4B"},
        {"2Y", "[hxcopper] CIGAR ERROR: unknown operation 'Y' in: 2Y"},
        {"3=2m", "[hxcopper] CIGAR ERROR: unknown operation 'm' in: 3=2m"},
        {"3= 2X", "[hxcopper] CIGAR ERROR: unknown operation '\\x20' in: 3= 2X"},
        {"268435456=", "[hxcopper] CIGAR ERROR: operation length exceeds 268435455 in: 268435456="},
        {"99999999999999999999999=",
         "[hxcopper] CIGAR ERROR: operation length exceeds 268435455 in: "
         "99999999999999999999999="},
        {"10M", MError},
        {"5=10M", MError},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(ErrorText([&] { Cigar::FromString(text); }), message) << text;
    }
}

TEST(Cigar, MatchIsReadWhenAccepted)
{
    // Covers the three ways to pass text. With "10M!" and a length of 3, reading past the count
    // would reach the '!' and fail.
    for (const auto& cigar : {Cigar::FromString(std::string_view{"10M"}, CigarCheck::AcceptM),
                              Cigar::FromString("10M", CigarCheck::AcceptM),
                              Cigar::FromString("10M!", 3, CigarCheck::AcceptM)}) {
        ASSERT_EQ(cigar.size(), 1U);
        EXPECT_EQ(cigar[0].Type(), CigarOperationType::ALIGNMENT_MATCH);
        EXPECT_EQ(cigar.ToString(), "10M");
    }
    // Accepting M relaxes nothing else.
    EXPECT_EQ(ErrorText([] { Cigar::FromString("10Q", CigarCheck::AcceptM); }),
              "[hxcopper] CIGAR ERROR: unknown operation 'Q' in: 10Q");
}

TEST(CigarOperation, EveryConstructionPathAcceptsMWhenAsked)
{
    constexpr auto accept = CigarCheck::AcceptM;
    // Type, letter and packed word all describe 3M. M has code 0, so its packed word is just the
    // length shifted by four: 3 << 4 = 48.
    for (auto op :
         {CigarOperation(CigarOperationType::ALIGNMENT_MATCH, 3, accept),
          CigarOperation('M', 3, accept), CigarOperation(std::uint32_t{3 << 4}, accept)}) {
        EXPECT_EQ(op.Packed(), 3U << 4);
        // The type was accepted when the operation was built; a new length
        // keeps it without asking again.
        op.Length(5);
        EXPECT_EQ(op.Packed(), 5U << 4);
        // Accepting M does not lift the length limit; 1 << 28 is one more than the field holds.
        EXPECT_EQ(ErrorText([&] { op.Length(1U << 28); }),
                  "[hxcopper] CIGAR operation ERROR: length does not fit 28 bits: 268435456");
    }
    EXPECT_EQ(ErrorText([&] { CigarOperation('?', 3, accept); }),
              "[hxcopper] CIGAR operation ERROR: unknown operation: ?");
}

TEST(CigarOperation, EveryConstructionPathValidates)
{
    EXPECT_EQ(ErrorText([] { CigarOperation(CigarOperationType::ALIGNMENT_MATCH, 3); }), MError);
    EXPECT_EQ(ErrorText([] { CigarOperation('M', 3); }), MError);
    EXPECT_EQ(ErrorText([] { CigarOperation(std::uint32_t{3 << 4}); }), MError);
    EXPECT_EQ(ErrorText([] { CigarOperation('?', 3); }),
              "[hxcopper] CIGAR operation ERROR: unknown operation: ?");
    EXPECT_EQ(ErrorText([] { CigarOperation(CigarOperationType::INSERTION, 1U << 28); }),
              "[hxcopper] CIGAR operation ERROR: length does not fit 28 bits: 268435456");
    // Packed words carry whatever code a file had; codes above 8 print.
    EXPECT_EQ(CigarOperation(std::uint32_t{(4 << 4) | 9}).Char(), 'B');
    EXPECT_EQ(CigarOperation(std::uint32_t{(4 << 4) | 12}).Char(), '?');
    // Setting the length replaces the upper 28 bits and leaves the code alone: 3 << 4 with code 7
    // gives 55.
    CigarOperation op{'=', 10};
    op.Length(3);
    EXPECT_EQ(op.Type(), CigarOperationType::SEQUENCE_MATCH);
    EXPECT_EQ(op.Packed(), (3U << 4) | 7U);
}

TEST(CigarOperation, ConsumptionByCode)
{
    const std::string query = "MIS=X";
    const std::string reference = "MDN=X";
    // Four bits hold 16 codes, so this covers each value a packed word can carry, including those
    // that stand for no known operation.
    for (std::uint32_t code = 0; code < 16; ++code) {
        const auto type = static_cast<CigarOperationType>(code);
        const char letter = CigarOperationLetter(type);
        const bool known = code <= 8;
        EXPECT_EQ(ConsumesQuery(type), known && query.find(letter) != std::string::npos) << code;
        EXPECT_EQ(ConsumesReference(type), known && reference.find(letter) != std::string::npos)
            << code;
        // There is no check for known codes here: a code above 8 consumes neither query nor
        // reference, yet counts as copying, because its letter is not one of D, N, H and P.
        EXPECT_EQ(CopiesSeries(type), std::string{"DNHP"}.find(letter) == std::string::npos)
            << code;
    }
}

TEST(Cigar, ReferenceLength)
{
    // 10= + 4D + 5X + 2N = 21; clips and insertions add nothing.
    EXPECT_EQ(ReferenceLength(Cigar::FromString("3S10=2I4D5X2N1H")), 21U);
    EXPECT_EQ(ReferenceLength(Cigar{}), 0U);
}

TEST(CigarStatistics, CountsAndIdentities)
{
    const CigarStatistics stats{Cigar::FromString("10=2X1I3D4=")};
    EXPECT_EQ(stats.DeletionBases, 3);
    EXPECT_EQ(stats.DeletionOperations, 1);
    EXPECT_EQ(stats.InsertionBases, 1);
    EXPECT_EQ(stats.InsertionOperations, 1);
    EXPECT_EQ(stats.MatchBases, 14);
    EXPECT_EQ(stats.MatchOperations, 2);
    EXPECT_EQ(stats.MismatchBases, 2);
    EXPECT_EQ(stats.MismatchOperations, 1);
    EXPECT_EQ(stats.AlignedQueryBases, 17);
    // Each gap counts once here, whatever its length: 14 matches + 2 mismatches + 1 insertion + 1
    // deletion = 18.
    EXPECT_DOUBLE_EQ(stats.GapCompressedIdentity, 100.0 * 14 / 18);
    // Here gaps count by base: 14 of 14 + 2 + 1 + 3 = 20 columns.
    EXPECT_DOUBLE_EQ(stats.ColumnIdentity, 70.0);

    const CigarStatistics clipsOnly{Cigar::FromString("3S2N1H")};
    // Clips and skips give no alignment columns, so the identity is NaN and not 0; code that
    // compares or averages it has to allow for that.
    EXPECT_TRUE(std::isnan(clipsOnly.ColumnIdentity));

    // Code 9 gets through the packed constructor and is refused only when the statistics are
    // computed, with a message that lacks the usual prefix.
    Cigar back{{CigarOperation{'=', 3}, CigarOperation{std::uint32_t{(2 << 4) | 9}}}};
    EXPECT_EQ(ErrorText([&] { CigarStatistics{back}; }), "UNKNOWN CIGAR OPERATION");
}
