/*
 * Pins how a mapped read ties its bases and per-base series to a CIGAR and a template position:
 * deriving the end, turning to the template's orientation, gaps and clipping. Mapped builds most
 * of the reads at template position 100, and MappedErrorOf turns an exception into text that can
 * be compared exactly. The CIGAR runs in template direction, so for the reverse strand the
 * expected values are mirrored against the stored bases.
 */
#include <hxcopper/data/MappedRead.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Data;

namespace {

const std::string Error{"[hxcopper] mapped read ERROR: "};

// Gives "no error" when nothing is thrown, so a missing exception fails as an ordinary string
// mismatch.
std::string MappedErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Passes an explicit template end, which lets AlignedForms build a padded CIGAR although the
// constructor that derives the end refuses P.
MappedRead Mapped(const std::string& bases, Strand strand, const std::string& cigar,
                  std::int32_t queryStart = 0)
{
    const auto n = static_cast<std::int32_t>(bases.size());
    // Name and numeric range come from the same two numbers and so agree: 15 bases from 100 give
    // m1/1/100_115.
    Read read{"m1/1/" + std::to_string(queryStart) + "_" + std::to_string(queryStart + n),
              bases,
              QualityValues(std::vector<std::uint8_t>(bases.size(), 30)),
              queryStart,
              queryStart + n,
              SNR{}};
    auto ops = Cigar::FromString(cigar);
    // Has to be worked out before ops is moved into the read.
    const auto end = 100 + static_cast<std::int32_t>(ReferenceLength(ops));
    return MappedRead{std::move(read), strand, 100, end, std::move(ops), 60};
}

}  // namespace

TEST(MappedRead, TemplateEndFromTheCigar)
{
    EXPECT_EQ(Mapped("ACGTACGTACGTACG", Strand::FORWARD, "10=2I3X").TemplateEnd, 113);
    const Read read{"m1/1/0_1", "A", {}, SNR{}};
    // Here the constructor derives the end. Insertions take no template and deletions do, so 100 +
    // 10 + 5 + 3 = 118. The read has a single base, so the CIGAR is not held against the bases at
    // this point.
    EXPECT_EQ(
        (MappedRead{read, Strand::FORWARD, 100, Cigar::FromString("10=2I5D3X"), 0}).TemplateEnd,
        118);
    EXPECT_EQ((MappedRead{read, Strand::FORWARD, 100, Cigar{}, 0}).TemplateEnd, -1);
    EXPECT_EQ(MappedErrorOf(
                  [&] { MappedRead(read, Strand::FORWARD, 100, Cigar::FromString("2=1P2="), 0); }),
              Error + "encountered unrecognized CIGAR operation");

    const MappedRead unset{read};
    EXPECT_EQ(MappedErrorOf([&] { (void)unset.RequireTemplateStart(); }),
              Error + "contains unmapped template start position");
    EXPECT_EQ(MappedErrorOf([&] { (void)unset.RequireTemplateEnd(); }),
              Error + "contains unmapped template end position");
    EXPECT_EQ(MappedErrorOf([&] { (void)unset.AlignedStart(); }),
              Error + "contains unmapped strand");
}

TEST(MappedRead, AlignedStartAndEnd)
{
    struct Case
    {
        Strand strand;
        std::string cigar;
        std::int32_t queryStart, start, end;
    };
    // On the reverse strand a leading clip in the CIGAR lies at the end of the stored read: 5S10=
    // aligns query 0 to 10 there, against 5 to 15 on the forward strand.
    const std::vector<Case> cases{
        {Strand::FORWARD, "5S10=", 0, 5, 15},       {Strand::FORWARD, "10=5S", 0, 0, 10},
        {Strand::REVERSE, "5S10=", 0, 0, 10},       {Strand::REVERSE, "10=5S", 0, 5, 15},
        {Strand::FORWARD, "3H5S10=", 100, -1, 115}, {Strand::FORWARD, "3H5S10=", 0, 5, 15},
    };
    for (const auto& c : cases) {
        const auto read = Mapped("ACGTACGTACGTACG", c.strand, c.cigar, c.queryStart);
        EXPECT_EQ(read.AlignedStart(), c.start) << c.cigar;
        EXPECT_EQ(read.AlignedEnd(), c.end) << c.cigar;
    }
    EXPECT_EQ(Mapped("ACGTACGTAC", Strand::FORWARD, "2=3X5=").NumMismatches(), 3U);
}

TEST(MappedRead, AlignedForms)
{
    struct Case
    {
        std::string bases;
        Strand strand;
        std::string cigar;
        Orientation orientation;
        bool aligned, excise;
        std::string expected;
    };
    const auto G = Orientation::GENOMIC;
    const auto N = Orientation::NATIVE;
    // AACC reversed and complemented is GGTT, and the deletion puts a gap after two bases.
    // Excising drops soft-clipped bases, while deletions and padding appear as - and * in the
    // aligned form only. In the last case = has no complement and stays itself, so AA=CGG becomes
    // CCG=TT.
    const std::vector<Case> cases{
        {"AACC", Strand::REVERSE, "2=1D2=", G, true, false, "GG-TT"},
        {"AACC", Strand::REVERSE, "2=1D2=", N, true, false, "AA-CC"},
        {"AACC", Strand::REVERSE, "2=1D2=", G, false, false, "GGTT"},
        {"AACCGG", Strand::FORWARD, "2S4=", G, false, true, "CCGG"},
        {"AACCGG", Strand::FORWARD, "2S4=", G, true, false, "AACCGG"},
        {"AACCGG", Strand::FORWARD, "2=2D4=", G, false, true, "AACCGG"},
        {"AACCGG", Strand::FORWARD, "2=1P4=", G, true, true, "AA*CCGG"},
        {"AA=CGG", Strand::REVERSE, "6=", G, false, true, "CCG=TT"},
    };
    for (const auto& c : cases) {
        const auto read = Mapped(c.bases, c.strand, c.cigar);
        EXPECT_EQ(read.AlignedSequence(c.orientation, c.aligned, c.excise), c.expected) << c.cigar;
    }
    auto unmapped = Mapped("AACC", Strand::REVERSE, "2=1D2=");
    // The CIGAR keeps its deletion, yet without a strand the bases come back as stored, neither
    // turned nor gapped.
    unmapped.Strand = Strand::UNMAPPED;
    for (const bool aligned : {false, true}) {
        EXPECT_EQ(unmapped.AlignedSequence(G, aligned, !aligned), "AACC");
    }

    auto read = Mapped("AACC", Strand::REVERSE, "2=1D2=");
    // Distinct values make the reversal visible: 4 and 3, a zero for the deleted position, then 2
    // and 1.
    read.IPD = Frames{{1, 2, 3, 4}};
    EXPECT_EQ(read.AlignedQualities(G, true, false), (QualityValues{30, 30, 0, 30, 30}));
    EXPECT_EQ(read.AlignedIPD(G, true, false), (Frames{{4, 3, 0, 2, 1}}));
    EXPECT_FALSE(read.AlignedPulseWidth(G, true, false));

    read.Seq = "AAXC";
    EXPECT_EQ(MappedErrorOf([&] { (void)read.AlignedSequence(G, false, false); }),
              "X is an invalid base!");
    // 2=1D2= takes 2 + 2 query bases and none for the deletion, so three bases are one short.
    read.Seq = "AAC";
    EXPECT_EQ(MappedErrorOf([&] { (void)read.AlignedSequence(N, true, false); }),
              Error + "holds 3 values, fewer than the 4 query positions of its CIGAR");
}

TEST(MappedRead, Clipping)
{
    auto read = Mapped("ACGTACGTAC", Strand::FORWARD, "10=");
    // Dropping two leading matches moves the start from 100 to 102, and the four matches kept end
    // at 106.
    read.ClipToQuery(2, 6);
    EXPECT_EQ(read.Seq, "GTAC");
    EXPECT_EQ(read.Cigar.ToString(), "4=");
    EXPECT_EQ(read.TemplateStart, 102);
    EXPECT_EQ(read.TemplateEnd, 106);

    auto byReference = Mapped("ACGTACGTAC", Strand::FORWARD, "10=");
    // The read covers template 100 to 110, so only the first five bases fall outside the window.
    byReference.ClipToReference(105, 200, false);
    EXPECT_EQ(byReference.Seq, "CGTAC");
    EXPECT_EQ(byReference.TemplateStart, 105);

    auto missed = Mapped("ACGTACGTAC", Strand::FORWARD, "10=");
    missed.IPD = Frames{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    // The window ends before the read begins at 100, so nothing is left: the read becomes
    // unmapped, and its IPD stays present but empty instead of being reset.
    missed.ClipToReference(0, 50, false);
    EXPECT_TRUE(missed.Seq.empty());
    ASSERT_TRUE(missed.IPD);
    EXPECT_TRUE(missed.IPD->Data().empty());
    EXPECT_EQ(missed.MapQuality, 255);
    EXPECT_EQ(missed.TemplateStart, -1);
    EXPECT_TRUE(missed.Cigar.empty());

    // A window outside the read is refused and leaves the read whole.
    auto outside = Mapped("ACGTACGTAC", Strand::FORWARD, "10=");
    EXPECT_THROW(outside.ClipToQuery(5, 20), std::runtime_error);
    EXPECT_EQ(outside.Cigar.ToString(), "10=");
    EXPECT_EQ(outside.Seq, "ACGTACGTAC");
}

TEST(MappedRead, Printer)
{
    const MappedRead read{Read{"m1/1/0_1", "A", {}, SNR{}}};
    std::ostringstream out;
    out << read;
    const auto text = out.str();
    EXPECT_EQ(text.substr(text.find(", RefId=")),
              ", RefId=0, Strand=UNMAPPED, TemplateStart=-1, TemplateEnd=-1, PinStart=false, "
              "PinEnd=false, Cigar=Cigar(), MapQuality=0)");
    // A backward search from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(text.rfind("MappedRead(Read(Id=m1/1/0_1, Seq=A,", 0), 0U);
}
