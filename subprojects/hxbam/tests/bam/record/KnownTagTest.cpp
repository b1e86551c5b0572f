/*
 * Checks the lookup tables that turn tag and record type enumerators into names and back, covering
 * ordinary entries, the counts over the whole range and values past the end.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/KnownTag.h>
#include <hxbam/bam/record/RecordType.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace Helvix::BAM;
using Helvix::Testing::ErrorText;

TEST(KnownTag, LabelsAndPulseFlags)
{
    EXPECT_EQ(KnownTagLabel(KnownTag::QUAL), "  ");
    EXPECT_EQ(KnownTagLabel(KnownTag::SEQ), "  ");
    EXPECT_EQ(KnownTagLabel(KnownTag::zm), "zm");
    EXPECT_EQ(KnownTagLabel(KnownTag::ff), "ff");
    EXPECT_TRUE(KnownTagLookup(KnownTag::pc).IsPulse);
    EXPECT_TRUE(KnownTagLookup(KnownTag::sf).IsPulse);
    EXPECT_FALSE(KnownTagLookup(KnownTag::pw).IsPulse);
    EXPECT_FALSE(KnownTagLookup(KnownTag::ip).IsPulse);
    // The expected text is what libstdc++'s unordered_map::at throws for a missing key, so this
    // line is tied to that library.
    EXPECT_EQ(ErrorText<std::out_of_range>([] { KnownTagLookup(static_cast<KnownTag>(50)); }),
              "_Map_base::at");

    // 48 distinct two-letter labels, 13 of them per pulse.
    std::set<std::string> labels;
    int pulses = 0;
    for (int value = 0; value < 48; ++value) {
        const auto& row = KnownTagLookup(static_cast<KnownTag>(value));
        EXPECT_EQ(row.Label.size(), 2U);
        labels.insert(row.Label);
        pulses += row.IsPulse ? 1 : 0;
    }
    // QUAL and SEQ share the label of two spaces, so 48 distinct labels mean that the two are not
    // both among the values 0 to 47.
    EXPECT_EQ(labels.size(), 48U);
    EXPECT_EQ(pulses, 13);
}

TEST(RecordType, NamesBothWays)
{
    EXPECT_EQ(RecordTypeFromName("SUBREAD"), RecordType::SUBREAD);
    // Names match exactly: case and a leading space count, and a name without a match gives
    // UNKNOWN instead of throwing, unlike the reverse lookup of value 8 below.
    EXPECT_EQ(RecordTypeFromName("subread"), RecordType::UNKNOWN);
    EXPECT_EQ(RecordTypeFromName(""), RecordType::UNKNOWN);
    EXPECT_EQ(RecordTypeFromName(" CCS"), RecordType::UNKNOWN);
    EXPECT_EQ(RecordTypeFromName("UNKNOWN"), RecordType::UNKNOWN);
    for (int value = 0; value < 8; ++value) {
        const auto type = static_cast<RecordType>(value);
        EXPECT_EQ(RecordTypeFromName(RecordTypeName(type)), type);
        EXPECT_EQ(IsCcsOrTranscript(type), value == 3 || value == 6);
    }
    EXPECT_EQ(RecordTypeName(RecordType::UNKNOWN), "UNKNOWN");
    EXPECT_EQ(ErrorText([] { RecordTypeName(static_cast<RecordType>(8)); }),
              "[hxbam] BAM record ERROR: unknown record type");
}
