/*
 * Checks how MakeIsoform turns a transcript record and its children into zero-based, half-open
 * spans. Records are built in memory with 1-based inclusive coordinates, so no GFF file is read.
 * The tests then compare the exons, the junctions between them and the summed exon length, or the
 * GffRecordException raised when there are no exons or their sum is too large.
 */
#include "io/gff/Isoform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace Helvix {
namespace Transcript {
namespace {

using Spans = std::vector<std::pair<int32_t, int32_t>>;

// Fields not set here keep their defaults, which show up as the empty and "." columns in the error
// text expected below.
GffRecord IsoformRec(const std::string& type, int32_t start, int32_t end)
{
    GffRecord r;
    r.seqid = "chr2";
    r.type = type;
    r.start = start;
    r.end = end;
    r.minus = true;
    r.geneId = "G";
    r.geneName = "Name";
    r.transcriptId = "T";
    return r;
}

GffTranscript Tx(std::vector<GffRecord> children)
{
    return GffTranscript{IsoformRec("transcript", 1, 1000), std::move(children)};
}

TEST(IsoformTest, ConvertsToZeroBasedSortedExonsAndJunctions)
{
    // Descending exon order, as Ensembl writes minus-strand transcripts.
    const Isoform iso =
        MakeIsoform(Tx({IsoformRec("exon", 301, 400), IsoformRec("CDS", 310, 390),
                        IsoformRec("exon", 101, 200), IsoformRec("five_prime_UTR", 101, 150)}));
    EXPECT_EQ(iso.id, "T");
    EXPECT_EQ(iso.chrom, "chr2");
    EXPECT_TRUE(iso.minus);
    // The span comes from the transcript record, not the exons: 1..1000 becomes [0, 1000).
    EXPECT_EQ(iso.start, 0);
    EXPECT_EQ(iso.end, 1000);
    EXPECT_EQ(iso.geneId, "G");
    EXPECT_EQ(iso.geneName, "Name");
    // Only the two exons count, 100 bases each; the CDS and UTR children add nothing.
    EXPECT_EQ(iso.length, 200);
    EXPECT_EQ(iso.exons, (Spans{{100, 200}, {300, 400}}));
    EXPECT_EQ(iso.junctions, (Spans{{200, 300}}));

    const Isoform ascending =
        MakeIsoform(Tx({IsoformRec("exon", 101, 200), IsoformRec("exon", 301, 400)}));
    EXPECT_EQ(ascending.exons, iso.exons);
    EXPECT_EQ(ascending.junctions, iso.junctions);
}

TEST(IsoformTest, SingleAndDuplicateExons)
{
    const Isoform single = MakeIsoform(Tx({IsoformRec("exon", 5, 14)}));
    EXPECT_EQ(single.exons, (Spans{{4, 14}}));
    EXPECT_TRUE(single.junctions.empty());
    EXPECT_EQ(single.length, 10);

    const Isoform twice = MakeIsoform(Tx({IsoformRec("exon", 5, 14), IsoformRec("exon", 5, 14)}));
    EXPECT_EQ(twice.exons, (Spans{{4, 14}, {4, 14}}));
    // Duplicates are kept, so the junction runs backwards, from the first copy's end 14 to the
    // second's start 4.
    EXPECT_EQ(twice.junctions, (Spans{{14, 4}}));
    EXPECT_EQ(twice.length, 20);

    const Isoform sameStart =
        MakeIsoform(Tx({IsoformRec("exon", 5, 30), IsoformRec("exon", 5, 14)}));
    // Equal starts are ordered by end, whatever the input order.
    EXPECT_EQ(sameStart.exons, (Spans{{4, 14}, {4, 30}}));
}

TEST(IsoformTest, TranscriptWithoutExonsFails)
{
    try {
        MakeIsoform(Tx({IsoformRec("CDS", 5, 14)}));
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const GffRecordException& e) {
        EXPECT_EQ(std::string{e.what()},
                  "GFF/GTF file error, improperly formatted record\n"
                  "  reason : transcript has no exon records\n"
                  "  record : chr2\t\ttranscript\t1\t1000\t.\t-\t.\t\n"
                  "See format documentation at README.md (section \"Input formats\")");
    }
    EXPECT_THROW(MakeIsoform(Tx({})), GffRecordException);
}

TEST(IsoformTest, LengthBeyondThe32BitRangeFails)
{
    // Each exon alone fits; together they do not.
    auto huge = [] {
        GffTranscript t{IsoformRec("transcript", 1, INT32_MAX), {IsoformRec("exon", 1, INT32_MAX)}};
        // Two exons of 2147483647 bases sum to 4294967294, so the total must be held in more than
        // 32 signed bits to be reported.
        t.children.push_back(t.children.front());
        return t;
    };
    try {
        MakeIsoform(huge());
        ADD_FAILURE();
    } catch (const GffRecordException& e) {
        EXPECT_NE(
            std::string{e.what()}.find("reason : transcript exon lengths sum to 4294967294 bases, "
                                       "beyond the 32-bit range\n"),
            std::string::npos)
            << e.what();
    }
    // With one exon left the length is exactly INT32_MAX, the largest accepted.
    GffTranscript fits = huge();
    fits.children.pop_back();
    EXPECT_EQ(MakeIsoform(std::move(fits)).length, INT32_MAX);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
