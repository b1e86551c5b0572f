/*
 * Checks how a read is built, printed, clipped and cut into sub-reads, with its bases, qualities
 * and kinetic series staying in step. Kinetic supplies most of the reads, while Text and ErrorOf
 * reduce a read or a failure to a string for comparison. ClipToQuery takes positions in the
 * query's own coordinates, whereas SubRead and SubReads count from the first base.
 */
#include <hxcopper/data/Read.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::Data;

namespace {

std::string Text(const Read& read)
{
    std::ostringstream out;
    out << read;
    return out.str();
}

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

const SNR Snr{1.0F, 2.0F, 3.0F, 4.0F};

// The two series differ by a factor of ten and rise base by base, so a swapped or shifted series
// shows at once. Qualities are left empty, and tests that need them assign their own. The query
// range comes from the name.
Read Kinetic(const std::string& name, std::uint8_t flags = 0)
{
    return Read{ReadId{name},
                "ACGTAC",
                Frames{{1, 2, 3, 4, 5, 6}},
                Frames{{10, 20, 30, 40, 50, 60}},
                flags,
                ReadAccuracy{0.5F},
                Snr,
                "model"};
}

}  // namespace

TEST(Read, Constructors)
{
    // The name has no range, so this constructor counts from 0 to the number of bases. The one
    // taking a ReadId, used by Kinetic, leaves both ends at -1 instead.
    const Read plain{"m1/42/ccs", "ACGT", QualityValues{1, 2, 3, 4}, Snr};
    EXPECT_EQ(plain.QueryStart, 0);
    EXPECT_EQ(plain.QueryEnd, 4);
    EXPECT_EQ(plain.NumBases(), 4U);
    EXPECT_EQ(plain.Name(), "m1/42/ccs");
    EXPECT_EQ(
        Text(plain),
        "Read(Id=m1/42/ccs, Seq=ACGT, PulseWidth=None, Qualities=QualityValues(Fastq=\"#$%), IPD=None, "
        "QueryStart=0, QueryEnd=4, Flags=00000000, ReadAccuracy=0, "
        "SignalToNoise=SNR(A=1, C=2, G=3, T=4), Model=, FullLength=false)");

    // Pulse widths come before IPDs in the argument list; the different values would show a
    // mix-up.
    const Read ranged{"m1/42/5_9",         "ACGT", {}, 5, 9, Snr, Frames{{1, 2, 3, 4}},
                      Frames{{5, 6, 7, 8}}};
    EXPECT_NE(Text(ranged).find("PulseWidth=Frames(1, 2, 3, 4)"), std::string::npos);
    EXPECT_NE(Text(ranged).find("IPD=Frames(5, 6, 7, 8)"), std::string::npos);
    // A name of two parts is refused by the id parser, so no read comes into being.
    EXPECT_THROW((Read{"m1/42", "A", {}, Snr}), std::runtime_error);
    EXPECT_FALSE(plain.WsValue != -1 || plain.WeValue != -1);
}

TEST(Read, FromIdChecksKineticLengths)
{
    EXPECT_EQ(
        ErrorOf([] {
            Read{ReadId{"m1/1/0_4"}, "ACGT", Frames{{1, 2, 3}}, std::nullopt, 0, {}, Snr, ""};
        }),
        "[hxcopper] read (name=m1/1/0_4) ERROR: features PW/seq are of mismatched length: 3 vs 4");
    // The pulse widths fit here, so that the IPD check is the one reached.
    EXPECT_EQ(
        ErrorOf([] {
            Read{ReadId{"m1/1/0_4"},
                 "ACGT",
                 Frames{{1, 2, 3, 4}},
                 Frames{{1, 2, 3, 4, 5}},
                 0,
                 {},
                 Snr,
                 ""};
        }),
        "[hxcopper] read (name=m1/1/0_4) ERROR: features IPD/seq are of mismatched length: 5 vs 4");

    // Both of the lowest two flag bits must be set for full length: 3 and 7 have them, 1 and 2
    // only one each.
    for (const auto& [flags, full] :
         std::vector<std::pair<std::uint8_t, bool>>{{3, true}, {7, true}, {1, false}, {2, false}}) {
        EXPECT_EQ(Kinetic("m1/1/0_6", flags).FullLength, full) << int{flags};
    }
    const auto noRange = Kinetic("m1/1/ccs");
    EXPECT_EQ(noRange.QueryStart, -1);
    EXPECT_EQ(noRange.QueryEnd, -1);
    // Flags are printed as eight binary digits, so 5 reads 00000101.
    const auto withRange = Kinetic("m1/1/10_16", 5);
    EXPECT_EQ(withRange.QueryStart, 10);
    EXPECT_EQ(withRange.QueryEnd, 16);
    EXPECT_NE(Text(withRange).find(", Flags=00000101, "), std::string::npos);

    Read onlyIpd{ReadId{"m1/1/0_2"}, "AC", std::nullopt, Frames{{7, 8}}, 0, {}, Snr, ""};
    EXPECT_NE(
        Text(onlyIpd).find("PulseWidth=None, Qualities=QualityValues(Fastq=), IPD=Frames(7, 8)"),
        std::string::npos)
        << Text(onlyIpd);
}

TEST(Read, ClipToQuery)
{
    auto read = Kinetic("m1/1/10_16");
    read.Qualities = QualityValues{1, 2, 3, 4, 5, 6};
    auto same = read;
    same.ClipToQuery(10, 16);
    // A window that covers the whole read changes nothing, even where it reaches far beyond it;
    // the one further down, which starts inside and ends outside, is refused.
    same.ClipToQuery(0, 100);
    EXPECT_EQ(Text(same), Text(read));

    // The read begins at 10, so 11 to 14 drops one leading base and keeps three: offsets 1 to 3 of
    // every series.
    read.ClipToQuery(11, 14);
    EXPECT_EQ(read.Seq, "CGT");
    EXPECT_EQ(read.Qualities, (QualityValues{2, 3, 4}));
    EXPECT_EQ(read.PulseWidth, (Frames{{2, 3, 4}}));
    EXPECT_EQ(read.IPD, (Frames{{20, 30, 40}}));
    EXPECT_EQ(read.QueryStart, 11);
    EXPECT_EQ(read.QueryEnd, 14);

    // A window reaching outside the read is refused, not read past.
    auto outside = Kinetic("m1/1/10_16");
    EXPECT_THROW(outside.ClipToQuery(12, 20), std::exception);
    // The failed clip must leave the read as it was.
    EXPECT_EQ(outside.Seq, "ACGTAC");
}

TEST(Read, SubReads)
{
    auto read = Kinetic("m1/1/10_16");
    read.Qualities = QualityValues{1, 2, 3, 4, 5, 6};
    // Windows are offsets into the bases: 3 to 6 takes TAC, although the query starts at 10. An
    // empty window such as 4 to 4 is valid and gives an empty read.
    const auto subs = SubReads(read, {Interval(0, 2), Interval(3, 6), Interval(4, 4)});
    ASSERT_EQ(subs.size(), 3U);
    EXPECT_EQ(subs[0].Seq, "AC");
    EXPECT_EQ(subs[1].Seq, "TAC");
    EXPECT_EQ(subs[1].Qualities, (QualityValues{4, 5, 6}));
    EXPECT_EQ(subs[1].PulseWidth, (Frames{{4, 5, 6}}));
    EXPECT_EQ(subs[1].IPD, (Frames{{40, 50, 60}}));
    // The id's range, not shifted by the window.
    EXPECT_EQ(subs[1].QueryStart, 10);
    EXPECT_EQ(subs[1].QueryEnd, 16);
    EXPECT_EQ(subs[1].Model, "model");
    EXPECT_TRUE(subs[2].Seq.empty());

    // Series that the source lacks must stay missing in a sub-read and not count as a length
    // error.
    auto bare = Kinetic("m1/1/ccs");
    bare.PulseWidth.reset();
    EXPECT_FALSE(SubRead(bare, 1, 3).PulseWidth);
    EXPECT_TRUE(SubRead(bare, 1, 3).Qualities.empty());
    // The read has six bases: the first window starts past the end, the second ends past it and
    // the third runs backwards.
    EXPECT_THROW((void)SubRead(read, 7, 8), std::out_of_range);
    EXPECT_THROW((void)SubRead(read, 2, 7), std::out_of_range);
    EXPECT_THROW((void)SubRead(read, 3, 2), std::out_of_range);
}

TEST(Read, ClipReadFieldsChecksEverySeriesFirst)
{
    auto read = Kinetic("m1/1/0_6");
    CigarClipResult result;
    // From offset 4, query 4 to 7 asks for three values where only two are left. The error has to
    // come before any field is cut; with the end at 6 the same call succeeds.
    result.ClipOffset = 4;
    result.QueryStart = 4;
    result.QueryEnd = 7;
    EXPECT_THROW(ClipReadFields(read, result, 4, 7), std::out_of_range);
    EXPECT_EQ(read.Seq, "ACGTAC");
    result.QueryEnd = 6;
    ClipReadFields(read, result, 4, 6);
    EXPECT_EQ(read.Seq, "AC");
    EXPECT_EQ(read.IPD, (Frames{{50, 60}}));
    EXPECT_EQ(read.QueryEnd, 6);
}
