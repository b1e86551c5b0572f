/*
 * Tests read group IDs from two sides: the free functions that hash a movie name, read type and
 * optional strand into eight hexadecimal digits, and ReadGroupInfo, which derives such IDs, stores
 * them and splits off a barcode suffix. The digests are compared with those of a separate MD5,
 * Python's hashlib, run through a shell; the two tests that need it are skipped when no
 * interpreter starts. The later tests take the makers as proven and use their results as expected
 * values for constructors, setters and the segment conversion. Refused input is checked twice, for
 * its message and for the unchanged object behind it.
 */
#include "Commands.h"
#include "ErrorText.h"

#include <hxbam/bam/header/ReadGroupId.h>
#include <hxbam/bam/header/ReadGroupInfo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using Helvix::Data::Strand;
using Helvix::Testing::ErrorText;
using Helvix::Testing::RunCommand;

namespace {

// The Debian python3 first: an earlier one on the PATH may be another build.
std::string Python()
{
    // An empty program exits with 0 only if the interpreter starts, so the exit status alone tells
    // whether it can be used.
    if (std::system("/usr/bin/python3 -c '' > /dev/null 2>&1") == 0) return "/usr/bin/python3";
    if (std::system("python3 -c '' > /dev/null 2>&1") == 0) return "python3";
    // The empty string means that no interpreter was found. Callers must check for it before
    // PythonMd5, which would otherwise build a command line without a program.
    return {};
}

// hashlib's MD5 of each text, one hexadecimal digest a line. The texts
// travel as hexadecimal, so that no shell quoting touches their bytes.
std::vector<std::string> PythonMd5(const std::vector<std::string>& texts)
{
    // Each text becomes one quoted argument, in order, so that line i of the output belongs to
    // text i. The quotes also keep an empty text as an argument of its own: without them it would
    // vanish and shift the digests after it.
    std::string arguments;
    for (const std::string& text : texts) {
        arguments += " '";
        // The byte has to be unsigned: 0xff gives the digits 15 and 15, "ff", while a negative
        // char shifted right would index before the start of the array.
        for (const unsigned char c : text) {
            static constexpr char digits[] = "0123456789abcdef";
            arguments += digits[c >> 4];
            arguments += digits[c & 15];
        }
        arguments += "'";
    }
    // The \n is a real line break inside the shell's single quotes, because a Python for statement
    // cannot follow the import on one line after a semicolon. With -c, sys.argv[0] is the option
    // itself, hence the slice from 1.
    std::istringstream out{RunCommand(Python() +
                                      " -c 'import hashlib, sys\nfor a in sys.argv[1:]: "
                                      "print(hashlib.md5(bytes.fromhex(a)).hexdigest())'" +
                                      arguments)};
    std::vector<std::string> digests;
    for (std::string line; std::getline(out, line);)
        digests.push_back(line);
    return digests;
}

}  // namespace

TEST(ReadGroupId, Md5AgreesWithPythonHashlib)
{
    if (Python().empty()) GTEST_SKIP() << "python3 not found";
    // Besides plain names these cover the empty text, one longer than MD5's 64-byte block, and
    // bytes that are not printable. The length 9 is given because a plain literal would end at the
    // NUL, after three characters.
    const std::vector<std::string> texts{"", "a", "m64001_190101_000000//SUBREAD",
                                         std::string(1000, 'x'), std::string{"nul\0byte\xff", 9}};
    const std::vector<std::string> digests = PythonMd5(texts);
    // An assertion that ends the test, since the loop below indexes digests by the position in
    // texts and a failed command gives fewer lines.
    ASSERT_EQ(digests.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(MD5Hash(texts[i]), digests[i]) << i;
    // The well-known digest of the empty text, a fixed value that does not depend on the command's
    // output.
    EXPECT_EQ(MD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ReadGroupId, MakersHashWhatTheySayAgainstPythonHashlib)
{
    if (Python().empty()) GTEST_SKIP() << "python3 not found";
    const std::string movie = "m54006_160504_020705_tiny";
    // Each maker's result beside the text whose digest starts it and the
    // suffix that follows (none for the unbarcoded makers).
    struct Case
    {
        std::string id;
        std::string hashed;
        std::string suffix;
    };
    // The hashed text shows where the makers differ. MakeBarcodedReadGroupId puts the barcodes
    // into the hash and into the suffix, so 3 and 7 hash as "//CCS//3--7";
    // MakeStrandedBarcodedReadGroupId hashes only movie, type and strand and adds the barcodes as
    // suffix. The two therefore give different IDs for the same barcodes. Strand::UNMAPPED hashes
    // like no strand at all.
    const std::vector<Case> cases{
        {MakeReadGroupId(movie, "SUBREAD"), movie + "//SUBREAD", ""},
        {MakeReadGroupId(movie, "CCS"), movie + "//CCS", ""},
        {MakeStrandedReadGroupId(movie, "CCS", std::nullopt), movie + "//CCS", ""},
        {MakeStrandedReadGroupId(movie, "CCS", Strand::FORWARD), movie + "//CCS//fwd", ""},
        {MakeStrandedReadGroupId(movie, "CCS", Strand::REVERSE), movie + "//CCS//rev", ""},
        {MakeStrandedReadGroupId(movie, "CCS", Strand::UNMAPPED), movie + "//CCS", ""},
        {MakeBarcodedReadGroupId(movie, "CCS", "0--1"), movie + "//CCS//0--1", "/0--1"},
        {MakeBarcodedReadGroupId(movie, "CCS", std::pair<int16_t, int16_t>{3, 7}),
         movie + "//CCS//3--7", "/3--7"},
        {MakeBarcodedReadGroupId(movie, "CCS", std::pair<int16_t, int16_t>{-25536, 1}),
         movie + "//CCS//-25536--1", "/-25536--1"},
        {MakeStrandedBarcodedReadGroupId(movie, "CCS", Strand::FORWARD, "3--7"),
         movie + "//CCS//fwd", "/3--7"},
        {MakeStrandedBarcodedReadGroupId(movie, "CCS", std::nullopt,
                                         std::pair<int16_t, int16_t>{3, 7}),
         movie + "//CCS", "/3--7"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases)
        texts.push_back(c.hashed);
    // One run of the interpreter for all cases, instead of one for each.
    const std::vector<std::string> digests = PythonMd5(texts);
    ASSERT_EQ(digests.size(), cases.size());
    // An ID keeps the first 8 of the digest's 32 hexadecimal digits; the suffix follows unhashed.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].id, digests[i].substr(0, 8) + cases[i].suffix) << cases[i].hashed;
}

TEST(ReadGroupId, MakersAreStable)
{
    const std::string id = MakeReadGroupId("movie", "SUBREAD");
    // Eight digits are 32 bits, which is why such an ID has a numeric form that fits an int32_t.
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(MakeReadGroupId("movie", "SUBREAD"), id);
    EXPECT_EQ(MakeStrandedReadGroupId("movie", "SUBREAD", std::nullopt), id);
}

TEST(ReadGroupId, FromInfoUsesBarcodesAndOptionallyTheStrand)
{
    ReadGroupInfo readGroup{"movie", "CCS", std::pair<int16_t, int16_t>{3, 7}};
    // The strand is set after construction. MakeReadGroupIdFromInfo leaves it out and hashes the
    // barcodes, whereas the stranded variant hashes the strand and only appends the barcodes.
    readGroup.Strand(Strand::FORWARD);
    EXPECT_EQ(MakeReadGroupIdFromInfo(readGroup),
              MakeBarcodedReadGroupId("movie", "CCS", std::pair<int16_t, int16_t>{3, 7}));
    EXPECT_EQ(MakeStrandedReadGroupIdFromInfo(readGroup),
              MakeStrandedBarcodedReadGroupId("movie", "CCS", Strand::FORWARD,
                                              std::pair<int16_t, int16_t>{3, 7}));
    // With neither barcodes nor strand there is nothing left for the two variants to differ in.
    const ReadGroupInfo plain{"movie", "CCS"};
    EXPECT_EQ(MakeReadGroupIdFromInfo(plain), MakeReadGroupId("movie", "CCS"));
    EXPECT_EQ(MakeStrandedReadGroupIdFromInfo(plain), MakeReadGroupId("movie", "CCS"));
}

TEST(ReadGroupId, SetIdSplitsOffTheBarcodeSuffix)
{
    struct Case
    {
        std::string id;
        std::string baseId;
        std::optional<std::pair<uint16_t, uint16_t>> barcodes;
    };
    // What stands between the two dashes is not looked at, and one more dash at the end is
    // accepted, so "3-x-7" and "3--7-" both read as 3 and 7. 65535 and 0 are the limits of
    // uint16_t.
    const std::vector<Case> cases{
        {"abcd1234", "abcd1234", std::nullopt},
        {"abcd1234/3--7", "abcd1234", std::pair<uint16_t, uint16_t>{3, 7}},
        {"abcd1234/3-x-7", "abcd1234", std::pair<uint16_t, uint16_t>{3, 7}},
        {"abcd1234/3--7-", "abcd1234", std::pair<uint16_t, uint16_t>{3, 7}},
        {"abcd1234/65535--0", "abcd1234", std::pair<uint16_t, uint16_t>{65535, 0}},
    };
    for (const Case& c : cases) {
        ReadGroupInfo readGroup;
        readGroup.SetId(c.id);
        // The ID is kept as it was given and not rewritten from the parsed numbers:
        // "abcd1234/3-x-7" stays as it is.
        EXPECT_EQ(readGroup.Id(), c.id);
        EXPECT_EQ(readGroup.BaseId(), c.baseId);
        EXPECT_EQ(readGroup.Barcodes(), c.barcodes) << c.id;
    }
}

TEST(ReadGroupId, SetIdRefusesMalformedSuffixesAndChangesNothing)
{
    const auto malformed = [](const std::string& id) {
        return "[hxbam] read group ERROR: could not fetch barcodes from malformed read group ID: " +
               id + " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}";
    };
    const auto outOfRange = [](const std::string& id) {
        return "[hxbam] read group ERROR: barcode index out of range (0 to 65535) in read group "
               "ID: " +
               id;
    };
    // A suffix needs three fields between dashes: "3-7" has two, "3---7" and "-1--2" have four.
    // 70000 and 65536 are numbers but exceed 65535, which gives the range message. The number of
    // twenty nines does not even fit 64 bits and is reported as malformed instead.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"abcd1234/3-7", malformed("abcd1234/3-7")},
        {"abcd1234/3---7", malformed("abcd1234/3---7")},
        {"abcd1234/", malformed("abcd1234/")},
        {"abcd1234/x--7", malformed("abcd1234/x--7")},
        {"abcd1234/3--", malformed("abcd1234/3--")},
        {"abcd1234/-1--2", malformed("abcd1234/-1--2")},
        {"abcd1234/70000--1", outOfRange("abcd1234/70000--1")},
        {"abcd1234/1--65536", outOfRange("abcd1234/1--65536")},
        {"abcd1234/1--99999999999999999999", malformed("abcd1234/1--99999999999999999999")},
        {"abcd1234/+-1--2", malformed("abcd1234/+-1--2")},
    };
    for (const auto& [id, message] : cases) {
        // The object starts with a valid ID and barcodes, so that a SetId which stored one part
        // before it failed on another would show up below.
        ReadGroupInfo readGroup{"before/1--2"};
        EXPECT_EQ(ErrorText([&] { readGroup.SetId(id); }), message);
        EXPECT_EQ(readGroup.Id(), "before/1--2");
        EXPECT_EQ(readGroup.BaseId(), "before");
        EXPECT_EQ(readGroup.Barcodes(), (std::pair<uint16_t, uint16_t>{1, 2}));
    }
    // A negative barcode makes a suffix with four fields.
    EXPECT_EQ(ErrorText([] {
                  ReadGroupInfo("movie", "CCS", std::pair<int16_t, int16_t>{-1, 2});
              }),
              malformed(MakeStrandedReadGroupId("movie", "CCS", std::nullopt) + "/-1--2"));
}

TEST(ReadGroupId, BaseIdAndBarcodesConstructorWritesUnsigned)
{
    // The base ID may contain a slash itself. This constructor appends the barcodes to it without
    // splitting it, so BaseId gives back "base/x" in full.
    const ReadGroupInfo readGroup{"base/x", std::pair<uint16_t, uint16_t>{40000, 1}};
    EXPECT_EQ(readGroup.Id(), "base/x/40000--1");
    EXPECT_EQ(readGroup.BaseId(), "base/x");
    EXPECT_EQ(readGroup.Barcodes(), (std::pair<uint16_t, uint16_t>{40000, 1}));
    // The makers take signed indices: 40000 as an int16_t is 40000 - 65536 = -25536, and that is
    // what they print.
    EXPECT_TRUE(MakeBarcodedReadGroupId("m", "CCS",
                                        std::pair<int16_t, int16_t>{static_cast<int16_t>(40000), 1})
                    .ends_with("/-25536--1"));
}

TEST(ReadGroupId, NumericForm)
{
    EXPECT_EQ(ReadGroupIdToInt("0000000a"), 10);
    // The barcode suffix plays no part in the number, so two IDs that differ only in barcodes give
    // the same integer.
    EXPECT_EQ(ReadGroupIdToInt("0000000a/1--2"), 10);
    // The 32 bits are read as a signed number, so all bits set is -1.
    EXPECT_EQ(ReadGroupIdToInt("ffffffff"), -1);
    EXPECT_EQ(ReadGroupIdFromInt(10), "0000000a");
    EXPECT_EQ(ReadGroupIdFromInt(-1), "ffffffff");
    // Both errors come from std::stoul and carry its name as text; "zz" has no hexadecimal digit,
    // and the next value needs more than 64 bits.
    EXPECT_EQ(ErrorText<std::invalid_argument>([] { ReadGroupIdToInt("zz"); }), "stoul");
    EXPECT_EQ(ErrorText<std::out_of_range>([] { ReadGroupIdToInt("1ffffffffffffffff"); }), "stoul");
    // Both sides of the sign change are here, 7fffffff as the greatest int32_t and 80000000 as the
    // least, as well as IDs whose leading zeros must come back.
    for (const std::string id : {"00000000", "7fffffff", "80000000", "deadbeef", "0123abcd"})
        EXPECT_EQ(ReadGroupIdFromInt(ReadGroupIdToInt(id)), id);
}

TEST(ReadGroupId, ConstructorsDeriveTheirId)
{
    const ReadGroupInfo plain{"movie", "SUBREAD"};
    EXPECT_EQ(plain.Id(), MakeReadGroupId("movie", "SUBREAD"));
    EXPECT_EQ(plain.MovieName(), "movie");
    EXPECT_EQ(plain.PlatformModel(), PlatformModel::KOVRAN);
    const ReadGroupInfo zelta{"movie", "SUBREAD", PlatformModel::ZELTA,
                              std::pair<int16_t, int16_t>{1, 2}};
    EXPECT_EQ(zelta.PlatformModel(), PlatformModel::ZELTA);
    // Barcodes given to the constructor go through the stranded maker with no strand: they are
    // appended and do not enter the hash.
    EXPECT_EQ(zelta.Id(), MakeStrandedBarcodedReadGroupId("movie", "SUBREAD", std::nullopt,
                                                          std::pair<int16_t, int16_t>{1, 2}));
    EXPECT_EQ(zelta.Barcodes(), (std::pair<uint16_t, uint16_t>{1, 2}));
    // A strand passed in the config is known when the ID is derived and so becomes part of the
    // hash.
    const ReadGroupInfo stranded{
        ReadGroupInfoConfig{"movie", "CCS", std::nullopt, std::nullopt, Strand::REVERSE}};
    EXPECT_EQ(stranded.Id(), MakeStrandedReadGroupId("movie", "CCS", Strand::REVERSE));
    EXPECT_EQ(stranded.Strand(), Strand::REVERSE);

    ReadGroupInfo named;
    named.MovieName("m").ReadType("t");
    // This overload hashes its two arguments, not the stored fields, and does not store them
    // either: the movie name is still "m" afterwards.
    named.Id("movie", "SUBREAD");
    EXPECT_EQ(named.Id(), MakeReadGroupId("movie", "SUBREAD"));
    EXPECT_EQ(named.MovieName(), "m");
}

TEST(ReadGroupId, SegmentConversionAndBack)
{
    ReadGroupInfo readGroup{"movie", "SUBREAD"};
    // The conversion moves the read type to the source type, sets SEGMENT and derives the ID anew;
    // the way back undoes all three.
    readGroup.ConvertToSegment();
    EXPECT_EQ(readGroup.SourceReadType(), "SUBREAD");
    EXPECT_EQ(readGroup.ReadType(), "SEGMENT");
    EXPECT_EQ(readGroup.Id(), MakeStrandedReadGroupId("movie", "SEGMENT", std::nullopt));
    readGroup.RevertFromSegment();
    EXPECT_EQ(readGroup.ReadType(), "SUBREAD");
    EXPECT_FALSE(readGroup.SourceReadType());
    EXPECT_EQ(readGroup.Id(), MakeStrandedReadGroupId("movie", "SUBREAD", std::nullopt));
    // The first revert cleared the source type, so a second one has nothing to restore.
    EXPECT_EQ(ErrorText([&] { readGroup.RevertFromSegment(); }),
              "[hxbam] read group ERROR: cannot revert from SEGMENT without a SOURCE read type");

    ReadGroupInfo barcoded{"movie", "CCS", std::pair<int16_t, int16_t>{4, 5}};
    barcoded.Strand(Strand::FORWARD);
    // Setting the strand does not matter until here, where the new ID takes in the strand along
    // with the barcodes.
    barcoded.ConvertToSegment();
    EXPECT_EQ(barcoded.Id(), MakeStrandedBarcodedReadGroupId("movie", "SEGMENT", Strand::FORWARD,
                                                             std::pair<int16_t, int16_t>{4, 5}));

    // Indices the signed makers cannot print: refused, and nothing changes.
    ReadGroupInfo wide{"base", std::pair<uint16_t, uint16_t>{40000, 1}};
    // "no error" is the text for a call that threw nothing, so this asks for an error without
    // fixing its wording.
    EXPECT_NE(ErrorText([&] { wide.ConvertToSegment(); }), "no error");
    EXPECT_EQ(wide.ReadType(), "UNKNOWN");
    EXPECT_FALSE(wide.SourceReadType());
    EXPECT_EQ(wide.Id(), "base/40000--1");
}
