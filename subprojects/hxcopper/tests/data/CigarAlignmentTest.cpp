/*
 * Checks three operations on CIGARs: validating one against a reference and a query, writing both
 * texts out with gaps, and moving indels to the right. Tables with small hand-made inputs fix the
 * single rules and the error texts. The last test builds random alignments and lets the validator
 * judge the realigner's result, so it leans on the validator being right. Word and Words supply
 * operations such as B and the unknown code as packed values.
 */
#include "ErrorText.h"

#include <hxcopper/data/CigarAlignment.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

namespace {

// Packed words as a file may hold them, M and unnamed codes included.
Cigar Words(const std::vector<std::uint32_t>& packed)
{
    Cigar cigar;
    for (const auto word : packed)
        cigar.emplace_back(word, CigarCheck::AcceptM);
    return cigar;
}

// The length sits above the low four bits, which hold the operation code. A length of 4 therefore
// adds 64 to the code, and lengths must stay below 2^28 to fit.
std::uint32_t Word(CigarOperationType type, std::uint32_t length)
{
    return length << 4 | static_cast<std::uint32_t>(type);
}

}  // namespace

TEST(ValidateCigarAgainstSequences, Cases)
{
    struct Case
    {
        std::string cigar;
        std::string reference;
        std::string query;
        bool valid;
    };
    const std::vector<Case> cases{
        {"2=1X1=", "ACGT", "ACTT", true},
        {"2=1X1=", "ACGT", "ACGT", false},  // the X pair agrees
        {"2=2=", "ACGT", "ACGT", false},    // two neighbours of one type
        {"1S3=", "ACG", "TACG", true},
        {"2=1S1=", "ACG", "ACTG", false},  // a soft clip inside the alignment
        {"", "", "", true},
        {"", "A", "", false},
        {"2H1S3=", "ACG", "TACG", true},
        {"3=1S2H", "ACG", "ACGT", true},
        {"1=1H2=", "ACG", "ACG", false},
        {"1=1I2=", "ACG", "ATCG", true},
        {"1=1D2=", "ACGT", "AGT", true},
        {"1=2N1=", "ACGT", "AT", true},
        {"1=1P2=", "ACG", "ACG", true},
        {"0X3=", "ACG", "ACG", true},
        {"4=", "ACGTA", "ACGT", false},  // reference left over
        {"4=", "ACGT", "ACGTA", false},  // query left over
        {"5=", "ACG", "ACG", false},     // longer than both texts
        {"2=3X", "ACGTA", "ACT", false},
        {"2=1I", "AC", "AC", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateCigarAgainstSequences(Cigar::FromString(c.cigar), c.reference, c.query),
                  c.valid)
            << c.cigar << ' ' << c.reference << ' ' << c.query;
    }
}

TEST(ValidateCigarAgainstSequences, AmbiguousAndBackwardOperationsAreInvalid)
{
    using T = CigarOperationType;
    // M covers equal and different bases alike, so it is refused even where the texts are
    // identical.
    EXPECT_FALSE(
        ValidateCigarAgainstSequences(Words({Word(T::ALIGNMENT_MATCH, 4)}), "ACGT", "ACGT"));
    EXPECT_FALSE(ValidateCigarAgainstSequences(
        Words({Word(T::SEQUENCE_MATCH, 2), Word(T::BACK, 1), Word(T::SEQUENCE_MATCH, 2)}), "ACGT",
        "ACGT"));
    EXPECT_FALSE(ValidateCigarAgainstSequences(Words({Word(T::UNKNOWN_OP, 4)}), "ACGT", "ACGT"));
}

TEST(AlignedStrings, Cases)
{
    struct Case
    {
        std::string reference;
        std::string query;
        bool reverse;
        std::string cigar;
        std::string alignedReference;
        std::string alignedQuery;
    };
    const std::vector<Case> cases{
        {"ACGT", "AGGT", false, "1=1I1D2=", "A-CGT", "AG-GT"},
        {"ACG", "TTACG", false, "2S3=", "--ACG", "TTACG"},
        {"ACCCGT", "ACGT", false, "2=2N2=", "ACCCGT", "AC--GT"},
        {"ACGT", "ACTT", false, "2=1X1=", "ACGT", "ACTT"},
        {"ACGT", "ACGT", false, "4M", "ACGT", "ACGT"},
        // The query is turned first: AACC becomes GGTT, lower case upper.
        {"GGTT", "AACC", true, "4=", "GGTT", "GGTT"},
        {"GGTT", "aacc", true, "4=", "GGTT", "GGTT"},
        {"GGAT", "ATCC", true, "2=1I1D1=", "GG-AT", "GGA-T"},
        {"", "", false, "", "", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that the results replace old content and are not appended to
        // it.
        std::string reference{"stale"};
        std::string query{"stale"};
        EXPECT_TRUE(AlignedStrings(c.reference, c.query, c.reverse,
                                   Cigar::FromString(c.cigar, CigarCheck::AcceptM), reference,
                                   query))
            << c.cigar;
        EXPECT_EQ(reference, c.alignedReference) << c.cigar;
        EXPECT_EQ(query, c.alignedQuery) << c.cigar;
    }
}

TEST(AlignedStrings, Windows)
{
    std::string reference;
    std::string query;
    // Windows are half-open: [2, 6) cuts ACGT out of TTACGTTT and AGGT out of GGAGGT, which gives
    // the same pair as the first table case.
    EXPECT_TRUE(AlignedStrings("TTACGTTT", "GGAGGT", 2, 6, 2, 6, false,
                               Cigar::FromString("1=1I1D2="), reference, query));
    EXPECT_EQ(reference, "A-CGT");
    EXPECT_EQ(query, "AG-GT");
    // The window is cut from the query before it is turned.
    EXPECT_TRUE(AlignedStrings("TTACGTTT", "GGACGTGG", 2, 6, 2, 6, true, Cigar::FromString("4="),
                               reference, query));
    EXPECT_EQ(reference, "ACGT");
    EXPECT_EQ(query, "ACGT");
}

TEST(AlignedStrings, ACigarThatMissesTheWindowsLeavesBothEmpty)
{
    // The reference window always holds 4 bases while "3=" takes 3. The query window holds 4
    // bases, then 3 that would fit by themselves, and finally ends before it starts, which also
    // yields false and no exception.
    for (const auto& [start, end] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {1, 4}, {2, 1}}) {
        std::string reference{"stale"};
        std::string query{"stale"};
        EXPECT_FALSE(AlignedStrings("ACGT", "AGGT", 0, 4, start, end, false,
                                    Cigar::FromString("3="), reference, query));
        EXPECT_EQ(reference, "");
        EXPECT_EQ(query, "");
    }
    std::string reference{"stale"};
    std::string query{"stale"};
    EXPECT_FALSE(AlignedStrings("ACGT", "AGGT", false, Cigar::FromString("3="), reference, query));
    EXPECT_EQ(reference, "");
    EXPECT_EQ(query, "");
}

TEST(AlignedStrings, Errors)
{
    std::string reference;
    std::string query;
    // Returns a closure that ErrorText runs later. It copies the views and the CIGAR, since a
    // temporary CIGAR would otherwise be gone by then, but refers to the two outputs so that they
    // can be checked at the end.
    const auto call = [&](std::string_view ref, std::string_view qry, std::size_t rs,
                          std::size_t re, std::size_t qs, std::size_t qe, bool reverse,
                          const Cigar& cigar) {
        return [=, &reference, &query] {
            AlignedStrings(ref, qry, rs, re, qs, qe, reverse, cigar, reference, query);
        };
    };
    using T = CigarOperationType;
    // H and P have no place in the aligned strings and throw here, although
    // ValidateCigarAgainstSequences accepts both.
    EXPECT_EQ(ErrorText<std::runtime_error>(
                  call("ACGT", "ACGT", 0, 4, 0, 4, false, Cigar::FromString("1H4="))),
              "[hxcopper] CIGAR conversion ERROR: unsupported op: 'H'");
    EXPECT_EQ(ErrorText<std::runtime_error>(
                  call("ACGT", "ACGT", 0, 4, 0, 4, false, Cigar::FromString("2=1P2="))),
              "[hxcopper] CIGAR conversion ERROR: unsupported op: 'P'");
    EXPECT_EQ(
        ErrorText<std::runtime_error>(call("ACGT", "ACGT", 0, 4, 0, 4, false,
                                           Words({Word(T::BACK, 1), Word(T::SEQUENCE_MATCH, 4)}))),
        "[hxcopper] CIGAR conversion ERROR: unsupported op: 'B'");
    EXPECT_EQ(ErrorText<std::runtime_error>(
                  call("ACGT", "ACGT", 0, 4, 0, 4, false, Words({Word(T::UNKNOWN_OP, 4)}))),
              "[hxcopper] CIGAR conversion ERROR: unsupported op: '?'");
    // reverse has to be true, because the X is only noticed when the query is complemented.
    EXPECT_EQ(ErrorText<std::invalid_argument>(
                  call("ACGT", "AXGT", 0, 4, 0, 4, true, Cigar::FromString("4="))),
              "X is an invalid base!");
    // The window is 4 long and so fits "4=", but it runs past the text; that is an out_of_range
    // error and not a false result.
    EXPECT_EQ(ErrorText<std::out_of_range>(
                  call("ACGT", "ACGT", 0, 4, 2, 6, false, Cigar::FromString("4="))),
              "[hxcopper] CIGAR conversion ERROR: query window [2, 6) lies beyond the query's 4 "
              "bases");
    EXPECT_EQ(ErrorText<std::out_of_range>(
                  call("ACGT", "ACGT", 9, 13, 0, 4, false, Cigar::FromString("4="))),
              "[hxcopper] CIGAR conversion ERROR: reference window [9, 13) lies beyond the "
              "reference's 4 bases");
    // None of the throwing calls has left partial text behind.
    EXPECT_EQ(reference, "");
    EXPECT_EQ(query, "");
}

TEST(RealignCigarIndels, Cases)
{
    struct Case
    {
        std::string cigar;
        std::string reference;
        std::string query;
        bool mismatchesToIndels;
        std::string expected;
    };
    // In the first case the deleted C can be any of the run CCCC, so it moves to the last one and
    // "1=1D4=" becomes "4=1D1=". N comes back as D, and P is dropped, which joins its neighbours
    // into "4=". With mismatchesToIndels, CA against AC turns from 2X into 1D1=1I: delete C, match
    // A, insert C.
    const std::vector<Case> cases{
        {"1=1D4=", "ACCCCT", "ACCCT", false, "4=1D1="},
        {"1=2I2=", "AGT", "AGGGT", false, "2=2I1="},
        {"2=2N2=", "ACTTGT", "ACGT", false, "2=2D2="},
        {"2X", "CA", "AC", true, "1D1=1I"},
        {"2X", "CA", "AC", false, "2X"},
        {"2=1P2=", "ACGT", "ACGT", false, "4="},
        // Already at the right end: nothing moves.
        {"2=1D2=", "ACGTA", "ACTA", false, "2=1D2="},
        {"3=", "ACG", "ACG", false, "3="},
        // Clips stay and the query text holds the soft-clipped bases.
        {"2S1=1D4=1S", "ACCCCT", "GGACCCTG", false, "2S4=1D1=1S"},
        {"2H1S1=1D4=", "ACCCCT", "TACCCT", false, "2H1S4=1D1="},
        {"1=1D4=3H", "ACCCCT", "ACCCT", false, "4=1D1=3H"},
        {"", "", "", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealignCigarIndels(Cigar::FromString(c.cigar), c.reference, c.query,
                                     c.mismatchesToIndels)
                      .ToString(),
                  c.expected)
            << c.cigar << ' ' << c.reference << ' ' << c.query;
    }
}

TEST(RealignCigarIndels, RefusesWhatItCannotRealign)
{
    using T = CigarOperationType;
    // The closure holds its own copy of the CIGAR, as it runs after the temporary passed in has
    // ended.
    const auto realign = [](const Cigar& cigar, std::string_view reference,
                            std::string_view query) {
        return [=] { RealignCigarIndels(cigar, reference, query, false); };
    };
    EXPECT_EQ(ErrorText(realign(Words({Word(T::ALIGNMENT_MATCH, 3)}), "ACG", "ACG")),
              "[hxcopper] CIGAR realignment ERROR: unsupported op: 'M'");
    EXPECT_EQ(ErrorText(realign(
                  Words({Word(T::SEQUENCE_MATCH, 2), Word(T::BACK, 1), Word(T::SEQUENCE_MATCH, 1)}),
                  "ACG", "ACG")),
              "[hxcopper] CIGAR realignment ERROR: unsupported op: 'B'");
    EXPECT_EQ(ErrorText(realign(Words({Word(T::UNKNOWN_OP, 3)}), "ACG", "ACG")),
              "[hxcopper] CIGAR realignment ERROR: unsupported op: '?'");
    // The length check adds up what the operations consume: "1=2I2=" takes 1+2 reference bases and
    // 1+2+2 query bases, and AGG has only 3.
    EXPECT_EQ(ErrorText(realign(Cigar::FromString("1=2I2="), "AGT", "AGG")),
              "[hxcopper] CIGAR realignment ERROR: the CIGAR spans 3 reference and 5 query "
              "bases, more than the texts hold (3 and 3)");
    EXPECT_EQ(ErrorText(realign(Cigar::FromString("1=1D4="), "ACC", "ACCCT")),
              "[hxcopper] CIGAR realignment ERROR: the CIGAR spans 6 reference and 5 query "
              "bases, more than the texts hold (3 and 5)");
    // Soft-clipped bases count as query bases, so the query must be passed with its clips: 2+3
    // makes 5.
    EXPECT_EQ(ErrorText(realign(Cigar::FromString("2S3="), "ACG", "ACG")),
              "[hxcopper] CIGAR realignment ERROR: the CIGAR spans 3 reference and 5 query "
              "bases, more than the texts hold (3 and 3)");
}

// On random alignments of a repetitive reference: every realigned = pairs
// equal bases, the realigned CIGAR takes as many query bases as the input,
// and when no owed base is left at its end it still describes both texts.
TEST(RealignCigarIndels, RandomAlignmentsStayAlignments)
{
    // A fixed seed makes failures repeatable. std::mt19937 yields the same numbers on every
    // standard library, and taking remainders avoids the distributions, whose results may differ
    // between libraries.
    std::mt19937 random{20261215};
    // With two letters, repeats are frequent, which gives indels room to move.
    const std::string alphabet{"AC"};
    int exact = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string reference;
        std::string query;
        Cigar cigar;
        // Lengthens the last operation when the type repeats, because the validator rejects two
        // neighbours of one type.
        const auto add = [&cigar](CigarOperationType type) {
            if (!cigar.empty() && cigar.back().Type() == type) {
                cigar.back().Length(cigar.back().Length() + 1);
            } else {
                cigar.emplace_back(type, 1);
            }
        };
        const int columns = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < columns; ++i) {
            const char base = alphabet[random() % 2];
            // Values 3 and 4 both reach default, so a match is twice as likely as each other kind
            // of column.
            switch (random() % 5) {
                case 0:
                    query += base;
                    add(CigarOperationType::INSERTION);
                    break;
                case 1:
                    reference += base;
                    add(CigarOperationType::DELETION);
                    break;
                case 2: {
                    // Taking the other letter guarantees that an X column really differs.
                    const char other = base == 'A' ? 'C' : 'A';
                    reference += base;
                    query += other;
                    add(CigarOperationType::SEQUENCE_MISMATCH);
                    break;
                }
                default:
                    reference += base;
                    query += base;
                    add(CigarOperationType::SEQUENCE_MATCH);
                    break;
            }
        }
        // Checks the generator first, so that later failures point at the realigner.
        ASSERT_TRUE(ValidateCigarAgainstSequences(cigar, reference, query)) << cigar;
        for (const bool toIndels : {false, true}) {
            const auto realigned = RealignCigarIndels(cigar, reference, query, toIndels);
            // r and q hold the text positions where the current operation starts; they advance
            // only after its bases have been compared.
            std::size_t r = 0;
            std::size_t q = 0;
            for (const auto& op : realigned) {
                if (op.Type() == CigarOperationType::SEQUENCE_MATCH) {
                    for (std::size_t k = 0; k < op.Length(); ++k) {
                        // The bounds are asserted before indexing, since a faulty CIGAR could run
                        // past either text.
                        ASSERT_LT(r + k, reference.size()) << cigar << " -> " << realigned;
                        ASSERT_LT(q + k, query.size()) << cigar << " -> " << realigned;
                        ASSERT_EQ(reference[r + k], query[q + k]) << cigar << " -> " << realigned;
                    }
                }
                if (ConsumesReference(op.Type())) r += op.Length();
                if (ConsumesQuery(op.Type())) q += op.Length();
            }
            EXPECT_EQ(q, query.size()) << cigar << " -> " << realigned;
            // The query must be used up in full, but reference bases may be left over. The
            // validator would reject such a result, so it is asked only when r has reached the
            // end.
            if (r == reference.size()) {
                EXPECT_TRUE(ValidateCigarAgainstSequences(realigned, reference, query))
                    << cigar << " -> " << realigned;
                ++exact;
            }
        }
    }
    // Up to 4000 results are possible, two for each of 2000 rounds. Requiring more than 1000 exact
    // ones keeps the conditional check above from being skipped unnoticed.
    EXPECT_GT(exact, 1000);
}
