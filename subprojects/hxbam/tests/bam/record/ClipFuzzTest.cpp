// A fixed corpus of records built from their structure (a query range, a
// CIGAR with soft and hard clips on either end, bases on either strand) and
// cut to windows of every kind. Each clip either gives a record htslib
// reads back (the CIGAR stores as many bases as the record holds, the kept
// query range spans the CIGAR with or without its hard clips) or is refused
// with the record unchanged.

#include <hxbam/bam/record/BamRecord.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Cigar;
using Helvix::Data::CigarOperationType;

namespace {

struct Shape
{
    std::int64_t positions = 0;  // hard clips included
    std::int64_t bases = 0;
};

Shape ShapeOf(const Cigar& cigar)
{
    Shape shape;
    for (const auto& op : cigar) {
        if (Helvix::Data::ConsumesQuery(op.Type())) {
            shape.positions += op.Length();
            shape.bases += op.Length();
        } else if (op.Type() == CigarOperationType::HARD_CLIP) {
            shape.positions += op.Length();
        }
    }
    return shape;
}

// A record of random structure; now and then one whose parts disagree.
BamRecord RandomRecord(std::mt19937& random)
{
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>{low, high}(random);
    };
    std::string cigar;
    int stored = 0;
    int hard = 0;
    const auto hardClip = [&] {
        if (pick(0, 2) == 0) {
            const int n = pick(1, 20);
            hard += n;
            cigar += std::to_string(n) + "H";
        }
    };
    const auto softClip = [&] {
        if (pick(0, 2) == 0) {
            const int n = pick(1, 5);
            stored += n;
            cigar += std::to_string(n) + "S";
        }
    };
    hardClip();
    softClip();
    for (int i = 0, ops = pick(1, 6); i < ops; ++i) {
        const int n = pick(1, 12);
        const char kind = "==XID"[pick(0, 4)];
        if (kind != 'D') stored += n;
        cigar += std::to_string(n) + kind;
    }
    cigar += "1=";
    ++stored;
    softClip();
    hardClip();

    // The query range holds the hard clips, or only the stored bases, or
    // (rarely) neither.
    const int start = pick(0, 50);
    int length = pick(0, 1) == 0 ? stored + hard : stored;
    if (pick(0, 15) == 0) length += pick(1, 3);
    int bases = stored;
    if (pick(0, 15) == 0) bases = stored + pick(-1, 2);
    bases = std::max(bases, 1);

    std::string sequence(static_cast<std::size_t>(bases), 'A');
    for (auto& base : sequence)
        base = "ACGT"[pick(0, 3)];
    BamRecord record;
    record.Raw()
        .SetName("m/1/" + std::to_string(start) + "_" + std::to_string(start + length))
        .SetSequenceAndQualities(sequence, std::string(sequence.size(), '5'))
        .SetCigarData(cigar)
        .SetMapped(true)
        .SetReverseStrand(pick(0, 1) == 1)
        .SetReferenceId(0)
        .SetPosition(1000);
    return record;
}

// The invariant of every clip that succeeds.
void ExpectReadable(const BamRecord& clipped, const std::string& what)
{
    const auto shape = ShapeOf(clipped.Raw().CigarData());
    EXPECT_EQ(shape.bases, clipped.Raw().SequenceLength()) << what;
    const auto span = std::int64_t{clipped.QueryEnd()} - clipped.QueryStart();
    EXPECT_TRUE(span == shape.positions || span == shape.bases)
        << what << ": range " << span << ", CIGAR " << clipped.Raw().CigarData().ToString();
}

}  // namespace

TEST(ClipFuzz, ClipsGiveReadableRecordsOrChangeNothing)
{
    std::mt19937 random{20261216};
    int clipped = 0;
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        const BamRecord record = RandomRecord(random);
        const auto qs = record.QueryStart();
        const auto qe = record.QueryEnd();
        const auto rs = record.ReferenceStart();
        const auto re = record.ReferenceEnd();
        const auto shape = ShapeOf(record.Raw().CigarData());
        const bool consistent = shape.bases == record.Raw().SequenceLength() &&
                                (qe - qs == shape.positions || qe - qs == shape.bases);
        const auto at = [&](std::int32_t low, std::int32_t high) {
            return std::uniform_int_distribution<std::int32_t>{low, std::max(low, high)}(random);
        };
        for (int w = 0; w < 4; ++w) {
            const bool query = w % 2 == 0;
            const std::int32_t start = query ? at(qs, qe) : at(rs - 3, re);
            const std::int32_t end = query ? at(start, qe) : at(start + 1, re + 3);
            BamRecord copy{record};
            const std::string what = record.FullName() + " " + record.Raw().CigarData().ToString() +
                                     (record.IsReverseStrand() ? " reverse " : " forward ") +
                                     (query ? "query " : "reference ") + std::to_string(start) +
                                     "-" + std::to_string(end);
            try {
                if (query) {
                    copy.ClipToQuery(start, end);
                } else {
                    copy.ClipToReference(start, end, w == 3);
                }
            } catch (const std::exception&) {
                ++refused;
                EXPECT_EQ(copy.Raw().CigarData().ToString(), record.Raw().CigarData().ToString())
                    << what;
                EXPECT_EQ(copy.Raw().Sequence(), record.Raw().Sequence()) << what;
                EXPECT_EQ(copy.FullName(), record.FullName()) << what;
                continue;
            }
            ++clipped;
            if (consistent) {
                ExpectReadable(copy, what);
            } else {
                // Only a window over the whole read passes, changing nothing.
                EXPECT_EQ(copy.Raw().CigarData().ToString(), record.Raw().CigarData().ToString())
                    << what;
                EXPECT_EQ(copy.Raw().Sequence(), record.Raw().Sequence()) << what;
            }
        }
    }
    // Both outcomes are reached, the first far more often.
    EXPECT_GT(clipped, 8000);
    EXPECT_GT(refused, 100);
}
