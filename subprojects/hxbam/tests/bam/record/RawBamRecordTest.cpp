/*
 * Exercises a BAM record that keeps name, CIGAR, bases, qualities and tags packed one after
 * another in a single htslib buffer. Because the parts are adjacent, resizing one moves those
 * behind it, so the tests change one part and then read the others back. Many checks look at the
 * raw bam1_t beside the accessors, and some write into it to stage data the setters would refuse.
 * Refused input is expected to throw with an exact message or return false, and to leave the
 * stored data as it was.
 */
#include "ErrorText.h"

#include <hxbam/bam/record/BamTagFormat.h>
#include <hxbam/bam/record/RawBamRecord.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Cigar;
using Helvix::Data::QualityValues;
using Helvix::Testing::ErrorText;

namespace {

const std::string RawRecordPrefix{"[hxbam] BAM record ERROR: "};

// Lists tag names in stored order, duplicates included, by walking the raw block instead of asking
// the record's lookups.
std::vector<std::string> TagOrder(const RawBamRecord& record)
{
    std::vector<std::string> names;
    const auto* b = record.HtslibRecord();
    const std::span<const std::uint8_t> block{
        bam_get_aux(b), static_cast<std::size_t>(b->data + b->l_data - bam_get_aux(b))};
    // MeasureTag starts at the type byte and its size counts that byte, so adding the two name
    // characters reaches the next tag. For "XXC\x01" the size is 2 and the step is 4.
    for (std::size_t i = 0; i < block.size(); i += 2 + MeasureTag(block.subspan(i + 2)).size) {
        names.emplace_back(reinterpret_cast<const char*>(block.data() + i), 2);
    }
    return names;
}

// A record whose tag block is the given bytes, as a reader would leave it.
RawBamRecord WithTagBlock(const std::string& block)
{
    RawBamRecord record;
    record.SetName("r").SetSequenceAndQualities("ACG", "III");
    auto* b = record.HtslibRecord();
    // The record has no tags yet, so the aux start is also the end of the used data, and the block
    // can be written there without moving anything.
    const auto start = static_cast<std::size_t>(bam_get_aux(b) - b->data);
    // The setters reserve no room for this block, so the buffer must grow before the copy. htslib
    // manages this memory with the malloc family, which is why realloc is the matching call.
    if (b->m_data < start + block.size()) {
        b->data = static_cast<std::uint8_t*>(std::realloc(b->data, start + block.size()));
        b->m_data = static_cast<std::uint32_t>(start + block.size());
    }
    std::memcpy(b->data + start, block.data(), block.size());
    b->l_data = static_cast<int>(start + block.size());
    // The bytes went in behind the record's back, so the tag positions have to be rebuilt. A
    // damaged block throws here, which RefusesDamagedTagBlocks relies on.
    record.UpdateTagOffsets();
    return record;
}

}  // namespace

TEST(RawBamRecord, Defaults)
{
    const RawBamRecord record;
    EXPECT_EQ(record.Position(), -1);
    EXPECT_EQ(record.MatePosition(), -1);
    EXPECT_EQ(record.ReferenceId(), -1);
    EXPECT_EQ(record.MateReferenceId(), -1);
    EXPECT_FALSE(record.IsMapped());
    // 4 is the unmapped bit, in line with IsMapped() being false; 255 is BAM's value for an
    // unavailable mapping quality.
    EXPECT_EQ(record.Flag(), 4);
    EXPECT_EQ(record.MapQuality(), 255);
    EXPECT_EQ(record.Name(), "");
    EXPECT_EQ(record.Sequence(), "");
    EXPECT_TRUE(record.Qualities().empty());
    EXPECT_TRUE(record.Tags().empty());
    EXPECT_TRUE(record.CigarData().empty());
    // Even an empty name takes four bytes, its terminating NUL and three more, so that the CIGAR
    // words behind it start on a multiple of four.
    EXPECT_EQ(record.HtslibRecord()->core.l_qname, 4);
    EXPECT_EQ(record.HtslibRecord()->core.l_extranul, 3);
}

TEST(RawBamRecord, FlagBits)
{
    struct Bit
    {
        bool (RawBamRecord::*test)() const;
        RawBamRecord& (RawBamRecord::*set)(bool);
        std::uint16_t bit;
        // Whether the setter's true turns the bit on. It is false where the BAM flag states the
        // opposite of the method, as for 0x4, 0x8 and 0x100: SetMapped(true) gives flag 0 and
        // SetMapped(false) gives 4.
        bool whenSet;
    };
    const std::vector<Bit> bits{
        {&RawBamRecord::IsPaired, &RawBamRecord::SetPaired, 0x1, true},
        {&RawBamRecord::IsProperPair, &RawBamRecord::SetProperPair, 0x2, true},
        {&RawBamRecord::IsMapped, &RawBamRecord::SetMapped, 0x4, false},
        {&RawBamRecord::IsMateMapped, &RawBamRecord::SetMateMapped, 0x8, false},
        {&RawBamRecord::IsReverseStrand, &RawBamRecord::SetReverseStrand, 0x10, true},
        {&RawBamRecord::IsMateReverseStrand, &RawBamRecord::SetMateReverseStrand, 0x20, true},
        {&RawBamRecord::IsFirstMate, &RawBamRecord::SetFirstMate, 0x40, true},
        {&RawBamRecord::IsSecondMate, &RawBamRecord::SetSecondMate, 0x80, true},
        {&RawBamRecord::IsPrimaryAlignment, &RawBamRecord::SetPrimaryAlignment, 0x100, false},
        {&RawBamRecord::IsFailedQC, &RawBamRecord::SetFailedQC, 0x200, true},
        {&RawBamRecord::IsDuplicate, &RawBamRecord::SetDuplicate, 0x400, true},
        {&RawBamRecord::IsSupplementaryAlignment, &RawBamRecord::SetSupplementaryAlignment, 0x800,
         true},
    };
    for (const auto& [test, set, bit, whenSet] : bits) {
        RawBamRecord record;
        // A new record starts with the unmapped bit set, which would otherwise show up in the flag
        // comparisons of the other bits.
        record.SetFlag(0);
        (record.*set)(true);
        EXPECT_EQ(record.Flag(), whenSet ? bit : 0) << bit;
        EXPECT_TRUE((record.*test)()) << bit;
        (record.*set)(false);
        EXPECT_EQ(record.Flag(), whenSet ? 0 : bit) << bit;
        EXPECT_FALSE((record.*test)()) << bit;
    }
}

TEST(RawBamRecord, NamesKeepCigarWordsAligned)
{
    // name length -> stored bytes, extra NULs
    const std::vector<std::tuple<std::size_t, int, int>> cases{
        {0, 4, 3}, {2, 4, 1}, {3, 8, 4}, {4, 8, 3}, {7, 12, 4}, {254, 256, 1}};
    // The padding is 4 - (length + 1) % 4, so it is never zero: length 2 takes 2 + 1 + 1 = 4
    // bytes, while length 3, already aligned with its NUL, still gets four more and takes 8.
    for (const auto& [length, stored, extra] : cases) {
        RawBamRecord record;
        record.SetCigarData("3=").SetSequenceAndQualities("ACG", "!!I");
        record.AddTag("XY", Tag{std::int32_t{7}});
        // The name is set last, when CIGAR, bases, qualities and a tag already lie behind it and
        // must all be shifted intact.
        record.SetName(std::string(length, 'n'));
        EXPECT_EQ(record.HtslibRecord()->core.l_qname, stored) << length;
        EXPECT_EQ(record.HtslibRecord()->core.l_extranul, extra) << length;
        EXPECT_EQ(record.Name(), std::string(length, 'n'));
        EXPECT_EQ(record.CigarData().ToString(), "3=");
        EXPECT_EQ(record.Sequence(), "ACG");
        EXPECT_EQ(record.Qualities().Fastq(), "!!I");
        EXPECT_EQ(record.TagValue("XY"), Tag{std::int32_t{7}});
    }
    RawBamRecord record;
    record.SetName("keep");
    // BAM stores the name length, NUL included, in one byte, which caps the name at 254
    // characters. The refusal must come before the old name is touched.
    EXPECT_EQ(ErrorText([&] { record.SetName(std::string(255, 'n')); }),
              RawRecordPrefix + "read name longer than 254 characters: 255");
    EXPECT_EQ(record.Name(), "keep");
}

TEST(RawBamRecord, BasesAndQualities)
{
    RawBamRecord record;
    record.SetSequenceAndQualities("ACGTN");
    const auto* b = record.HtslibRecord();
    EXPECT_EQ(b->core.l_qseq, 5);
    for (int i = 0; i < 5; ++i) {
        // Bases without qualities are stored with 0xFF in the quality bytes, which is how BAM
        // marks them as absent; Qualities() then returns an empty set.
        EXPECT_EQ(bam_get_qual(b)[i], 0xFF);
    }
    EXPECT_TRUE(record.Qualities().empty());
    // Odd count: the last byte's low nibble stays 0.
    EXPECT_EQ(bam_get_seq(b)[2] & 0xF, 0);
    EXPECT_EQ(record.Sequence(), "ACGTN");

    record.SetSequenceAndQualities("acgtn", "!!!!I");
    EXPECT_EQ(record.Sequence(), "ACGTN");
    // Qualities are stored without the FASTQ offset of 33: '!' becomes 0 and 'I', code 73, becomes
    // 40.
    const std::vector<std::uint8_t> stored(bam_get_qual(b), bam_get_qual(b) + 5);
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{0, 0, 0, 0, 40}));

    // The digits 0 to 3 are read as A, C, G and T, and characters that are no base code, here '.'
    // and 'x', become N. An empty quality text means none were given.
    record.SetSequenceAndQualities("=MRSVWYHKDB0123.x", "");
    EXPECT_EQ(record.Sequence(), "=MRSVWYHKDBACGTNN");

    // Written directly, since the setters take no character above '~'. Reading caps the value at
    // 93, which is '~' (126) minus 33.
    bam_get_qual(record.HtslibRecord())[0] = 100;
    EXPECT_EQ(record.Qualities()[0], 93);
}

TEST(RawBamRecord, RefusesQualitiesThatAreNoFastq)
{
    RawBamRecord record;
    // This valid pair is the baseline that the refused calls below must leave in place.
    record.SetSequenceAndQualities("AC", "II");
    EXPECT_EQ(ErrorText([&] { record.SetSequenceAndQualities("ACG", "II"); }),
              RawRecordPrefix +
                  "if qualities are provided, the length must match the sequence length:\n"
                  "  sequence length: 3\n"
                  "  qualities length: 2");
    EXPECT_EQ(ErrorText([&] { record.SetSequenceAndQualities("ACG", " II"); }),
              RawRecordPrefix + "quality character outside '!' to '~' at position 0, code 32");
    EXPECT_EQ(ErrorText([&] { record.SetSequenceAndQualities("ACG", "I\x7fI"); }),
              RawRecordPrefix + "quality character outside '!' to '~' at position 1, code 127");
    EXPECT_EQ(ErrorText([&] { record.SetSequenceAndQualities("ACG", 3, " II"); }),
              RawRecordPrefix + "quality character outside '!' to '~' at position 0, code 32");
    // The pointer form reads no further than the quality text goes.
    const char shortQualities[] = "II";
    // The text ends at its NUL after two characters although the count says 4, so the mismatch is
    // reported with the length actually found.
    EXPECT_EQ(ErrorText([&] { record.SetSequenceAndQualities("ACGT", 4, shortQualities); }),
              RawRecordPrefix +
                  "if qualities are provided, the length must match the sequence length:\n"
                  "  sequence length: 4\n"
                  "  qualities length: 2");
    EXPECT_EQ(record.Sequence(), "AC");
    EXPECT_EQ(record.Qualities().Fastq(), "II");

    // Exactly count characters are read; no NUL is needed after them.
    const char exact[3] = {'!', '#', '%'};
    record.SetSequenceAndQualities("ACG", 3, exact);
    EXPECT_EQ(record.Qualities().Fastq(), "!#%");
    // A null pointer stands for missing qualities, as the empty string does in the other form.
    record.SetSequenceAndQualities("ACG", 3, nullptr);
    EXPECT_TRUE(record.Qualities().empty());
    // Each byte holds two bases, the first in the high nibble: 0x12 is A (1) and C (2), 0x48 is G
    // (4) and T (8).
    const char packed[] = {0x12, 0x48};  // A C G T
    record.SetPreencodedSequenceAndQualities(packed, 4, "IIII");
    EXPECT_EQ(record.Sequence(), "ACGT");
}

TEST(RawBamRecord, Cigar)
{
    RawBamRecord record;
    record.SetName("r")
        .SetSequenceAndQualities("ACGTACGTAC")
        .AddTag("CG", (Tag{std::vector<std::uint32_t>{1}}));
    record.AddTag("NM", Tag{std::uint8_t{1}});
    // Setting a CIGAR also drops the CG tag, where BAM keeps a CIGAR too long for its own field; a
    // leftover one would contradict the new operations. Other tags stay.
    record.SetCigarData("2S5=1X2=");
    EXPECT_EQ(record.CigarData().ToString(), "2S5=1X2=");
    EXPECT_FALSE(record.HasTag("CG"));
    EXPECT_TRUE(record.HasTag("NM"));
    EXPECT_EQ(record.Sequence(), "ACGTACGTAC");

    auto* b = record.HtslibRecord();
    const auto capacity = b->m_data;
    record.SetCigarData(Cigar::FromString("10="));
    // One operation needs less room than the four before it, so the buffer is reused and the tags
    // slide down.
    EXPECT_EQ(b->m_data, capacity);
    EXPECT_EQ(record.TagValue("NM"), Tag{std::uint8_t{1}});

    // An M that came in from a file is refused when read.
    bam_get_cigar(b)[0] = (10U << 4) | BAM_CMATCH;
    EXPECT_EQ(ErrorText([&] { record.CigarData(); }),
              "[hxcopper] CIGAR operation ERROR: 'M' is not allowed in Helvix BAM files. Use "
              "'X/=' instead.");
}

TEST(RawBamRecord, AddEditRemove)
{
    RawBamRecord record;
    EXPECT_TRUE(record.AddTag("aa", Tag{std::int32_t{1}}));
    EXPECT_TRUE(record.AddTag("bb", Tag{"two"}));
    EXPECT_TRUE(record.AddTag("cc", Tag{std::uint8_t{'C'}}, TagModifier::ASCII_CHAR));
    // Adding never overwrites: a name already present, or one that is not two characters long,
    // returns false and changes nothing.
    EXPECT_FALSE(record.AddTag("aa", Tag{std::int32_t{9}}));
    EXPECT_FALSE(record.AddTag("a", Tag{std::int32_t{9}}));
    EXPECT_EQ(record.TagValue("aa"), Tag{std::int32_t{1}});
    EXPECT_EQ(record.TagValue("cc"), Tag{std::uint8_t{'C'}}.Modifier(TagModifier::ASCII_CHAR));

    EXPECT_TRUE(record.EditTag("aa", Tag{std::int16_t{-4}}));
    // An edited tag moves to the end of the block, and it may change type and size, here from a
    // 32-bit to a 16-bit integer.
    EXPECT_EQ(TagOrder(record), (std::vector<std::string>{"bb", "cc", "aa"}));
    EXPECT_EQ(record.TagValue("aa"), Tag{std::int16_t{-4}});
    EXPECT_FALSE(record.EditTag("zz", Tag{std::int32_t{1}}));
    EXPECT_FALSE(record.HasTag("zz"));

    EXPECT_TRUE(record.RemoveTag("bb"));
    EXPECT_FALSE(record.RemoveTag("bb"));
    EXPECT_EQ(TagOrder(record), (std::vector<std::string>{"cc", "aa"}));
    // Offsets count from the start of the tag block and point at the type byte, past the two name
    // characters, so the first tag has offset 2. An absent tag gives -1.
    EXPECT_EQ(record.TagOffset("cc"), 2);
    EXPECT_EQ(record.TagOffset("bb"), -1);
}

TEST(RawBamRecord, FailedEditKeepsTheOldValue)
{
    RawBamRecord record;
    record.AddTag("aa", Tag{std::int32_t{1}});
    record.AddTag("bb", Tag{std::int32_t{2}});
    // Neither value can be written; the old tags stay as they were.
    EXPECT_EQ(ErrorText([&] { record.EditTag("aa", Tag{}); }),
              "[hxbam] BAM tag format ERROR: unsupported tag-type encountered: 0");
    EXPECT_EQ(
        ErrorText([&] { record.EditTag("aa", Tag{std::int32_t{300}}, TagModifier::ASCII_CHAR); }),
        "[hxbam] tag ERROR: char is outside valid ASCII range");
    EXPECT_EQ(record.TagValue("aa"), Tag{std::int32_t{1}});
    // A successful edit would have put aa last, so the unchanged order shows that nothing was
    // removed before the value was refused.
    EXPECT_EQ(TagOrder(record), (std::vector<std::string>{"aa", "bb"}));
}

TEST(RawBamRecord, TagNamesOfOtherLengths)
{
    RawBamRecord record;
    record.AddTag("zm", Tag{std::int32_t{5}});
    // Lookups and edits treat a malformed name as an absent tag, while TagLength and TagOffset
    // throw, because their results for absent tags are kept for well-formed names.
    for (const std::string name : {"z", "zmx", ""}) {
        EXPECT_FALSE(record.HasTag(name));
        EXPECT_TRUE(record.TagValue(name).IsNull());
        EXPECT_FALSE(record.RemoveTag(name));
        EXPECT_FALSE(record.EditTag(name, Tag{std::int32_t{1}}));
        EXPECT_EQ(ErrorText([&] { record.TagLength(name); }),
                  RawRecordPrefix + "tag name (" + name + ") must have 2 characters only");
        EXPECT_EQ(ErrorText([&] { record.TagOffset(name); }),
                  RawRecordPrefix + "tag name (" + name + ") must have 2 characters only");
    }
    EXPECT_TRUE(record.HasTag(KnownTag::zm));
    EXPECT_EQ(record.TagValue(KnownTag::zm), Tag{std::int32_t{5}});
}

TEST(RawBamRecord, TagLengths)
{
    RawBamRecord record;
    record.AddTag("zz", Tag{"abc"});
    record.AddTag("hh", Tag("0A", TagModifier::HEX_STRING));
    record.AddTag("bb", (Tag{std::vector<std::uint16_t>{1, 2, 3, 4}}));
    record.AddTag("ii", Tag{std::int32_t{1}});
    EXPECT_EQ(record.TagLength("zz"), 3);
    EXPECT_EQ(record.TagLength("hh"), 2);
    // Arrays are measured in elements, not bytes: four 16-bit values give 4. Strings give their
    // characters without the NUL, and scalars and absent tags give no length.
    EXPECT_EQ(record.TagLength("bb"), 4);
    EXPECT_EQ(record.TagLength("ii"), std::nullopt);
    EXPECT_EQ(record.TagLength("xx"), std::nullopt);
}

TEST(RawBamRecord, DuplicateNamesReadAndRemoveTheFirst)
{
    // Three tags of four bytes each. The setters refuse a repeated name, so the duplicate has to
    // be written as raw bytes.
    auto record = WithTagBlock(std::string{"XXC\x01YYC\x05XXC\x02", 12});
    EXPECT_EQ(record.TagValue("XX"), Tag{std::uint8_t{1}});
    EXPECT_TRUE(record.RemoveTag("XX"));
    // After the first XX is gone the lookup must find the second, so a removal may not simply
    // forget the name.
    EXPECT_EQ(record.TagValue("XX"), Tag{std::uint8_t{2}});
    EXPECT_EQ(TagOrder(record), (std::vector<std::string>{"YY", "XX"}));
}

TEST(RawBamRecord, TagsBothWays)
{
    RawBamRecord record;
    record.SetName("read").SetSequenceAndQualities("ACGT", "IIII");
    record.AddTag("zz", Tag{std::int32_t{1}});
    record.AddTag("RG", Tag{"x"});
    const auto tags = record.Tags();
    record.SetTags(tags);
    // RG was added after zz but is written first, so the order comes from the tag collection and
    // not from the earlier block.
    EXPECT_EQ(TagOrder(record), (std::vector<std::string>{"RG", "zz"}));
    EXPECT_EQ(record.Tags(), tags);
    record.SetTags({});
    EXPECT_TRUE(record.Tags().empty());
    EXPECT_EQ(record.Qualities().Fastq(), "IIII");
}

TEST(RawBamRecord, RefusesDamagedTagBlocks)
{
    // Lengths are explicit because some blocks contain NUL bytes and the string case must lack
    // one. The first claims 4294967295 four-byte elements with a single byte left; the last is
    // refused for its element type even though its count is zero.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string{"XXBI\xff\xff\xff\xff\x01", 9}, RawRecordPrefix + "truncated tag block"},
        {std::string{"XXZabc", 6}, RawRecordPrefix + "truncated tag block"},
        {std::string{"XXi\x01", 4}, RawRecordPrefix + "truncated tag block"},
        {std::string{"X", 1}, RawRecordPrefix + "truncated tag block"},
        {std::string{"XXQ\x01", 4}, RawRecordPrefix + "unsupported tag-type encountered: Q"},
        {std::string{"XXBq\x00\x00\x00\x00", 8},
         RawRecordPrefix + "unsupported array-tag-type encountered: q"},
    };
    for (const auto& [block, message] : cases) {
        EXPECT_EQ(ErrorText([&] { WithTagBlock(block); }), message) << block.size();
    }
}

TEST(RawBamRecord, CopiesAndMoves)
{
    RawBamRecord original;
    original.SetName("orig")
        .SetSequenceAndQualities("ACGT", "IIII")
        .AddTag("zm", Tag{std::int32_t{3}});
    RawBamRecord copy{original};
    // Renaming the copy rewrites its buffer, so the original keeps its name only if the two share
    // no memory.
    copy.SetName("copy");
    EXPECT_EQ(original.Name(), "orig");
    EXPECT_EQ(copy.TagValue("zm"), Tag{std::int32_t{3}});

    RawBamRecord assigned;
    assigned = original;
    EXPECT_EQ(assigned.Name(), "orig");
    RawBamRecord moved{std::move(assigned)};
    EXPECT_EQ(moved.Name(), "orig");
    // Moving hands over the htslib record itself and leaves null behind, so a moved-from record
    // must be assigned to before its contents are read.
    EXPECT_EQ(assigned.HtslibRecord(), nullptr);
    assigned = copy;  // a moved-from record takes a copy again
    EXPECT_EQ(assigned.Name(), "copy");

    const RawBamRecord fromHtslib{*original.HtslibRecord()};
    EXPECT_EQ(fromHtslib.Name(), "orig");
    // The source is a bare htslib struct, so the new record has to locate the tags from the bytes
    // alone.
    EXPECT_EQ(fromHtslib.TagValue("zm"), Tag{std::int32_t{3}});
    EXPECT_GT(fromHtslib.EstimatedBytesUsed(), 112);
}

TEST(RawBamRecord, ShorterPartsKeepTheCapacity)
{
    RawBamRecord record;
    record.SetName(std::string(100, 'n')).SetSequenceAndQualities(std::string(300, 'A'));
    record.AddTag("zz", Tag{"tail"});
    const auto capacity = record.HtslibRecord()->m_data;
    // The name shrinks from 104 stored bytes to 4 and the bases with qualities from 450 to 3, yet
    // the allocation stays and the tag behind them moves down intact.
    record.SetName("n").SetSequenceAndQualities("AC", "II");
    EXPECT_EQ(record.HtslibRecord()->m_data, capacity);
    EXPECT_EQ(record.TagValue("zz"), Tag{"tail"});
}
