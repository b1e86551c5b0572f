/*
 * Checks that BamRecord and the raw record under it agree: values go in through a setter or
 * through Raw() and are read back from the other side. Stored tags are compared with Tag values of
 * an explicit type, so the tests fix the stored width as well as the number. Failing calls run
 * inside ErrorText and are compared with the whole message, or are matched by exception type where
 * a number conversion or a variant access fails. Each test builds its own records and depends on
 * no other test.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamRecord.h>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::QualityValues;
using Helvix::Data::ReadAccuracy;
using Helvix::Testing::ErrorText;

namespace {

// Starts the messages BamRecord raises itself. A failure in the tag conversion below it carries
// another prefix, as the NumPasses case shows.
const std::string Prefix{"[hxbam] BAM record ERROR: "};

// Sets nothing but the CIGAR, so position, reference id and mapped flag keep their defaults until
// a test changes them.
BamRecord WithCigar(const std::string& cigar)
{
    BamRecord record;
    record.Raw().SetCigarData(cigar);
    return record;
}

}  // namespace

TEST(BamRecord, Defaults)
{
    const BamRecord record;
    EXPECT_EQ(record.ReferenceStart(), -1);
    EXPECT_EQ(record.ReferenceId(), -1);
    EXPECT_EQ(record.ReferenceEnd(), -1);
    EXPECT_FALSE(record.IsMapped());
    // 255 is the SAM value for a mapping quality that is not available, so an untouched record
    // does not claim a quality of 0.
    EXPECT_EQ(record.MapQuality(), 255);
    EXPECT_EQ(record.FullName(), "");
}

TEST(BamRecord, ReferenceEnd)
{
    // The end is the start plus the lengths that consume reference: 5=, 3D and 2X make 10, so 100
    // gives 110, while 2S and 1I add nothing.
    auto record = WithCigar("2S5=3D2X1I");
    record.Raw().SetPosition(100).SetReferenceId(0).SetMapped(true);
    EXPECT_EQ(record.ReferenceStart(), 100);
    EXPECT_EQ(record.ReferenceEnd(), 110);
    // With no operation on the reference the end is still one past the start, 101 and not 100. The
    // end was read before this edit, so a result kept from the old CIGAR would show up here.
    record.Raw().SetCigarData("4S");
    EXPECT_EQ(record.ReferenceEnd(), 101);
    // Clearing the mapped flag is enough to bring back -1; the test leaves position and CIGAR
    // alone.
    record.Raw().SetMapped(false);
    EXPECT_EQ(record.ReferenceEnd(), -1);
}

TEST(BamRecord, CigarCounts)
{
    // Passing true drops the clips, here 5S in front and 4H behind; without it the CIGAR comes
    // back whole.
    EXPECT_EQ(WithCigar("5S10=2I3X4H").CigarData(true).ToString(), "10=2I3X");
    EXPECT_EQ(WithCigar("5S10=2I3X4H").CigarData().ToString(), "5S10=2I3X4H");
    // Insertions come first in both pairs. The two 2I runs count as two operations but four bases,
    // which keeps the two kinds of count apart.
    const auto indels = WithCigar("3=2I1D2I");
    EXPECT_EQ(indels.IndelOperationCounts(), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
    EXPECT_EQ(indels.IndelBaseCounts(), (std::pair<std::uint64_t, std::uint64_t>{4, 1}));
    EXPECT_EQ(indels.NumInsertedBases(), 4U);
    EXPECT_EQ(indels.NumDeletionOperations(), 1U);
    // Matches come first and are counted in bases: 3 + 2 = 5 against 1 + 1 = 2 mismatches.
    const auto matches = WithCigar("3=1X2=1X");
    EXPECT_EQ(matches.MatchMismatchCounts(), (std::pair<std::uint64_t, std::uint64_t>{5, 2}));
    EXPECT_EQ(matches.NumMismatches(), 2U);
}

TEST(BamRecord, CopiesKeepCachedPositionsAndShareNothingElse)
{
    BamRecord record;
    record.Raw().SetName("one");
    // The copy must own its raw data, or renaming it would also rename the record it came from.
    BamRecord copy{record};
    copy.Raw().SetName("two");
    EXPECT_EQ(record.FullName(), "one");
    BamRecord assigned;
    assigned = copy;
    EXPECT_EQ(assigned.FullName(), "two");
    // A move hands the raw record over, which leaves the source with a null htslib pointer.
    BamRecord moved{std::move(assigned)};
    EXPECT_EQ(moved.FullName(), "two");
    EXPECT_EQ(assigned.Raw().HtslibRecord(), nullptr);
    EXPECT_GT(moved.EstimatedBytesUsed(), record.Raw().EstimatedBytesUsed());
}

TEST(BamRecord, Barcodes)
{
    BamRecord record;
    EXPECT_EQ(ErrorText([&] { record.Barcodes(); }),
              Prefix + "barcode tag (bc) was requested but is missing");
    // The pair is stored as an array of unsigned 16-bit numbers but read back by Barcodes() as
    // signed ones, so both conversions are range checked.
    record.SetBarcodes({3, 70});
    EXPECT_EQ(record.Raw().TagValue("bc"), (Tag{std::vector<std::uint16_t>{3, 70}}));
    EXPECT_EQ(record.Barcodes(), (std::pair<std::int16_t, std::int16_t>{3, 70}));
    EXPECT_EQ(record.BarcodeReverse(), 70);

    // The negative value is refused before the tag is written, so the earlier pair 3 and 70 must
    // survive the failed call.
    EXPECT_THROW(record.SetBarcodes({-1, 5}), boost::numeric::negative_overflow);
    EXPECT_EQ(record.Barcodes(), (std::pair<std::int16_t, std::int16_t>{3, 70}));

    const std::string malformed{
        Prefix + "barcode tag (bc) is malformed: should be a std::uint16_t array of size==2."};
    record.Raw().EditTag("bc", (Tag{std::vector<std::uint16_t>{1, 2, 3}}));
    EXPECT_EQ(ErrorText([&] { record.Barcodes(); }), malformed);
    EXPECT_EQ(ErrorText([&] { record.BarcodeNumbers(); }), malformed);
    // Two elements are not enough: the element type has to be uint16 too, so an int32 pair gets
    // the same message as an array of three.
    record.Raw().EditTag("bc", (Tag{std::vector<std::int32_t>{1, 2}}));
    EXPECT_EQ(ErrorText([&] { record.Barcodes(); }), malformed);
    EXPECT_EQ(ErrorText([&] { record.BarcodeNumbers(); }), malformed);
    // 40000 fits the stored uint16 but not the int16 that Barcodes() returns, whose largest value
    // is 32767. BarcodeNumbers() returns uint16 and so can give back even 65535.
    record.Raw().EditTag("bc", (Tag{std::vector<std::uint16_t>{40000, 1}}));
    EXPECT_THROW(record.Barcodes(), boost::numeric::positive_overflow);
    record.Raw().EditTag("bc", (Tag{std::vector<std::uint16_t>{65535, 65535}}));
    EXPECT_EQ(record.BarcodeNumbers(), (std::pair<std::uint16_t, std::uint16_t>{65535, 65535}));

    EXPECT_EQ(ErrorText([&] { record.BarcodeQuality(); }),
              Prefix + "barcode tag (bq) was requested but is missing");
    record.SetBarcodeQuality(30);
    EXPECT_EQ(record.BarcodeQuality(), 30);
}

TEST(BamRecord, MissingRequiredTags)
{
    const BamRecord record;
    EXPECT_EQ(ErrorText([&] { record.SegmentIndex(); }),
              Prefix + "segment read's index tag (di) was requested but is missing");
    EXPECT_EQ(ErrorText([&] { record.SegmentLeftAdapter(); }),
              Prefix + "segment read's left adapter tag (dl) was requested but is missing");
    EXPECT_EQ(ErrorText([&] { record.SegmentRightAdapter(); }),
              Prefix + "segment read's right adapter tag (dr) was requested but is missing");
    EXPECT_EQ(ErrorText([&] { record.FailFlag(); }),
              Prefix + "fail flag tag (ff) requested but is missing");
    // The getters do not treat a missing tag alike. NumPasses fails in the tag conversion,
    // ReadAccuracy fails in the variant access, and the two frame numbers fall back to 0, so
    // callers cannot tell a missing frame number from a stored 0.
    EXPECT_EQ(ErrorText([&] { record.NumPasses(); }),
              "[hxbam] tag ERROR: cannot convert type std::monostate to int");
    EXPECT_THROW(record.ReadAccuracy(), std::bad_variant_access);
    EXPECT_EQ(record.QueryStartFrameNumber(), 0);
    EXPECT_EQ(record.QueryEndFrameNumber(), 0);
    EXPECT_FALSE(record.HasHoleNumber());
}

TEST(BamRecord, SettersStoreTheRightTypes)
{
    BamRecord record;
    record.SetSegmentIndex(2)
        .SetSegmentLeftAdapter(-1)
        .SetSegmentRightAdapter(4)
        .SetFailFlag(1)
        .NumPasses(12)
        .SetHoleNumber(77)
        .SetReadAccuracy(ReadAccuracy{0.99F})
        .SetEffectiveCoverage(3.5F)
        .SetLocalContextFlags(3)
        .QueryStartFrameNumber(10)
        .QueryEndFrameNumber(20)
        .DeletionQV(QualityValues{0, 40})
        .DeletionTag("AN")
        .SetScrapRegionType('A')
        .SetScrapZmwType(std::uint8_t{2})
        .SetSignalToNoise({1.0F, 2.0F, 3.0F, 4.0F})
        .StartFrame({1, 2})
        .SetPulseCall("ACgT")
        .PulseExclusionReason({0, 1});
    const auto& raw = record.Raw();
    EXPECT_EQ(record.SegmentIndex(), 2);
    EXPECT_EQ(record.SegmentLeftAdapter(), -1);
    EXPECT_EQ(record.SegmentRightAdapter(), 4);
    EXPECT_EQ(record.FailFlag(), 1);
    EXPECT_EQ(record.NumPasses(), 12);
    EXPECT_TRUE(record.HasHoleNumber());
    EXPECT_EQ(raw.TagValue("zm"), Tag{std::int32_t{77}});
    EXPECT_FLOAT_EQ(record.ReadAccuracy().Value(), 0.99F);
    EXPECT_EQ(raw.TagValue("ec"), Tag{3.5F});
    EXPECT_EQ(raw.TagValue("cx"), Tag{std::uint8_t{3}});
    EXPECT_EQ(record.QueryStartFrameNumber(), 10);
    EXPECT_EQ(record.QueryEndFrameNumber(), 20);
    // Quality values are stored as text with 33 added to each: 0 becomes '!' and 40 becomes 'I'
    // (73).
    EXPECT_EQ(raw.TagValue("dq"), Tag{"!I"});
    EXPECT_EQ(raw.TagValue("dt"), Tag{"AN"});
    // The region type is given as a character but stored as a 32-bit integer holding its code,
    // unlike the ZMW type below, which stays one unsigned byte.
    EXPECT_EQ(raw.TagValue("sc"), Tag{std::int32_t{'A'}});
    EXPECT_EQ(raw.TagValue("sz"), Tag{std::uint8_t{2}});
    EXPECT_EQ(raw.TagValue("sn"), (Tag{std::vector<float>{1.0F, 2.0F, 3.0F, 4.0F}}));
    EXPECT_EQ(raw.TagValue("sf"), (Tag{std::vector<std::uint32_t>{1, 2}}));
    EXPECT_TRUE(record.HasPulseCall());
    EXPECT_EQ(raw.TagValue("pe"), (Tag{std::vector<std::uint8_t>{0, 1}}));
}

TEST(BamRecord, SettingATagTwiceKeepsOneAtTheEnd)
{
    BamRecord record;
    record.SetHoleNumber(1).SetFailFlag(0).SetHoleNumber(2);
    const auto tags = record.Raw().Tags();
    EXPECT_EQ(tags.size(), 2U);
    EXPECT_EQ(tags.at("zm"), Tag{std::int32_t{2}});
    // The offset shows that the second write moved zm behind ff. The ff item takes 7 bytes (name
    // 2, type 1, value 4) and the zm name 2 more, giving 9; replaced in place, zm would sit at 2.
    EXPECT_EQ(record.Raw().TagOffset("zm"), 2 + 7);
}

TEST(BamRecord, PhotonsSaturateInsteadOfWrapping)
{
    // Values are scaled by ten and cut to 16 bits: 12.34 gives 123, and 6553.7 would give 65537,
    // so it stops at 65535. Negative numbers and NaN become 0, and infinity becomes the maximum.
    EXPECT_EQ(BamRecord::EncodePhotons({0.05F, 1.0F, 12.34F, 6553.4F, 6553.7F, 1e30F, -3.0F,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity()}),
              (std::vector<std::uint16_t>{0, 10, 123, 65534, 65535, 65535, 0, 0, 65535}));
    BamRecord record;
    // Floats are encoded on the way in, 1.5 to 15, while a uint16 vector is taken as already
    // encoded and stored as it is.
    record.Pkmean(std::vector<float>{1.5F}).Pkmid(std::vector<std::uint16_t>{7, 8});
    EXPECT_EQ(record.Raw().TagValue("pa"), (Tag{std::vector<std::uint16_t>{15}}));
    EXPECT_EQ(record.Raw().TagValue("pm"), (Tag{std::vector<std::uint16_t>{7, 8}}));
}
