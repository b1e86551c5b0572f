/*
 * Checks the two CIGAR clipping functions against hand-written tables: one cuts to a window of
 * query positions, the other to a window of reference positions. Request turns CIGAR text into the
 * request both use, and the reference tests wrap it together with the reference window. Both
 * functions modify the request they are given, so a request is built per case and cannot be
 * reused. Refused windows are checked by comparing the error text.
 */
#include "ErrorText.h"

#include <hxcopper/data/CigarClipping.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::Data;
using Helvix::Testing::ErrorText;

namespace {

// The reference argument is the position where the alignment starts. The CIGAR text is read with
// the default check, so an 'M' in it would throw here, before any clipping.
QueryClipRequest Request(int start, int end, int targetStart, int targetEnd, int reference,
                         Strand strand, const std::string& cigar, bool mapped = true)
{
    return {start, end, targetStart, targetEnd, reference, strand, Cigar::FromString(cigar),
            mapped};
}

// Adds up the operations that use read bases, so "5=3D5=" gives 10 because the deletion uses none.
int QueryLength(const std::string& cigar)
{
    int length = 0;
    for (const auto& op : Cigar::FromString(cigar)) {
        if (ConsumesQuery(op.Type())) length += static_cast<int>(op.Length());
    }
    return length;
}

}  // namespace

TEST(ClipCigarToQuery, Examples)
{
    struct Case
    {
        QueryClipRequest request;
        std::int64_t offset;
        std::int32_t referenceStart;
        std::string cigar;
    };
    // CIGARs run in reference direction. Cutting [2, 7) from a forward 10= at 100 drops 2 bases in
    // front and starts at 102; on the reverse strand the front is the read's end, so 10 - 7 = 3
    // bases go and it starts at 103. The offset is 2 on both strands. In 5=10N5=, dropping 7 query
    // bases also passes the 10N: 100 + 5 + 10 + 2 = 117. Dropping 2S moves no reference position.
    std::vector<Case> cases{
        {Request(0, 10, 2, 7, 100, Strand::FORWARD, "10="), 2, 102, "5="},
        {Request(0, 10, 2, 7, 100, Strand::REVERSE, "10="), 2, 103, "5="},
        {Request(0, 10, 7, 10, 100, Strand::FORWARD, "5=10N5="), 7, 117, "3="},
        // A deletion right after the cut stays in front.
        {Request(0, 10, 5, 10, 100, Strand::FORWARD, "5=2D5="), 5, 105, "2D5="},
        {Request(0, 12, 2, 12, 50, Strand::FORWARD, "2S10="), 2, 50, "10="},
        {Request(0, 12, 2, 12, 50, Strand::REVERSE, "2S10="), 2, 50, "2S8="},
        {Request(10, 20, 10, 20, 7, Strand::FORWARD, "4=2I4="), 0, 7, "4=2I4="},
    };
    // The binding is not const because the call changes the request.
    for (auto& [request, offset, referenceStart, cigar] : cases) {
        const auto targetStart = request.TargetQueryStart;
        const auto targetEnd = request.TargetQueryEnd;
        const auto result = ClipCigarToQuery(request);
        EXPECT_EQ(result.ClipOffset, offset) << cigar;
        EXPECT_EQ(result.QueryStart, targetStart);
        EXPECT_EQ(result.QueryEnd, targetEnd);
        EXPECT_EQ(result.ReferenceStart, referenceStart) << cigar;
        EXPECT_EQ(result.NewCigar.ToString(), cigar);
        // The operations end up in the result and the request is left without them, even when the
        // window is the whole read.
        EXPECT_TRUE(request.OldCigar.empty());
    }
}

TEST(ClipCigarToQuery, UnmappedKeepsNoCigar)
{
    // The request does carry CIGAR text, but with mapped false it is not clipped; the offset and
    // query range are still worked out.
    auto request = Request(0, 10, 2, 7, 0, Strand::FORWARD, "10=", false);
    const auto result = ClipCigarToQuery(request);
    EXPECT_EQ(result.ClipOffset, 2);
    EXPECT_EQ(result.QueryStart, 2);
    EXPECT_EQ(result.QueryEnd, 7);
    EXPECT_TRUE(result.NewCigar.empty());
}

TEST(ClipCigarToQuery, RefusesWindowsOutsideTheRead)
{
    // Each row holds the read's start and end, then the window's. [6, 4) has both ends inside the
    // read and is still refused, because it runs backwards.
    const std::vector<std::pair<std::vector<int>, std::string>> cases{
        {{0, 10, -1, 5}, "[-1, 5) is not within the read's query range [0, 10)"},
        {{0, 10, 2, 11}, "[2, 11) is not within the read's query range [0, 10)"},
        {{0, 10, 6, 4}, "[6, 4) is not within the read's query range [0, 10)"},
        {{5, 10, 2, 8}, "[2, 8) is not within the read's query range [5, 10)"},
    };
    for (const auto& [window, text] : cases) {
        // The window is checked for unmapped reads too, with the same message.
        for (const bool mapped : {true, false}) {
            auto request = Request(window[0], window[1], window[2], window[3], 0, Strand::FORWARD,
                                   "10=", mapped);
            EXPECT_EQ(ErrorText([&] { ClipCigarToQuery(request); }),
                      "[hxcopper] CIGAR clipping ERROR: query window " + text);
        }
    }
}

TEST(ClipCigarToReference, Examples)
{
    struct Case
    {
        std::string cigar;
        Strand strand;
        int referenceStart, referenceEnd, windowStart, windowEnd;
        bool removeInsertions;
        std::string clipped;
        std::int64_t offset;
        int queryStart, queryEnd, newReferenceStart;
    };
    // For 2S8= at 100 and a window from 103, three reference bases go and the 2S in front goes
    // with them, so the offset is 5. An insertion right at the cut stays unless removeInsertions
    // is set, which moves the query start from 5 to 7. The last row has the flag set but nothing
    // to cut in front, so its 2I stays.
    const std::vector<Case> cases{
        {"2S8=", Strand::FORWARD, 100, 108, 103, 200, false, "5=", 5, 5, 10, 103},
        {"5=2I5=", Strand::FORWARD, 100, 110, 105, 200, false, "2I5=", 5, 5, 12, 105},
        {"5=2I5=", Strand::FORWARD, 100, 110, 105, 200, true, "5=", 7, 7, 12, 105},
        // Reverse: the reference front is the end of the read as sequenced.
        {"2S8=", Strand::REVERSE, 100, 108, 103, 200, false, "5=", 0, 0, 5, 103},
        {"5=3D5=", Strand::FORWARD, 100, 113, 102, 111, false, "3=3D3=", 2, 2, 8, 102},
        // A window that misses the alignment removes everything.
        {"10=", Strand::FORWARD, 100, 110, 200, 300, false, "", 10, 10, 10, 200},
        {"3S2I5=", Strand::FORWARD, 100, 105, 100, 105, true, "3S2I5=", 0, 0, 10, 100},
    };
    for (const auto& c : cases) {
        // The target query range is left at 0, 0, since the expected query range follows from the
        // reference window. QueryLength makes the read exactly as long as its CIGAR.
        ReferenceClipRequest request{
            Request(0, QueryLength(c.cigar), 0, 0, c.referenceStart, c.strand, c.cigar),
            c.referenceEnd, c.windowStart, c.windowEnd, c.removeInsertions};
        const auto result = ClipCigarToReference(request);
        EXPECT_EQ(result.NewCigar.ToString(), c.clipped) << c.cigar;
        // Unlike ClipCigarToQuery, this call leaves the clipped CIGAR in the request as well as in
        // the result.
        EXPECT_EQ(request.OldCigar.ToString(), c.clipped) << "trimmed in place";
        EXPECT_EQ(result.ClipOffset, c.offset) << c.cigar;
        EXPECT_EQ(result.QueryStart, c.queryStart) << c.cigar;
        EXPECT_EQ(result.QueryEnd, c.queryEnd) << c.cigar;
        EXPECT_EQ(result.ReferenceStart, c.newReferenceStart) << c.cigar;
    }
}

TEST(ClipCigarToReference, RefusesWindowsThatCannotBeCut)
{
    ReferenceClipRequest reversed{Request(0, 10, 0, 10, 100, Strand::FORWARD, "10="), 110, 105, 104,
                                  false};
    EXPECT_EQ(ErrorText([&] { ClipCigarToReference(reversed); }),
              "[hxcopper] CIGAR clipping ERROR: reference window [105, 104) starts after its end");
    // A CIGAR with more query bases than the read has.
    ReferenceClipRequest tooLong{Request(0, 4, 0, 4, 100, Strand::FORWARD, "10="), 110, 200, 300,
                                 false};
    // The window misses the alignment, so all 10 bases would have to go, but the range [0, 4) has
    // room for 4.
    EXPECT_EQ(ErrorText([&] { ClipCigarToReference(tooLong); }),
              "[hxcopper] CIGAR clipping ERROR: the CIGAR holds more query bases than the read's "
              "query range [0, 4)");
}
