#include "FileText.h"
#include "TestData.h"

#include <hxbam/bam/header/BamHeader.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// One change of header text, drawn from the damage real headers show
// (separators lost or doubled, line ends of other systems, NUL bytes, odd
// versions and IDs) and from plain slips (bytes inserted, dropped, lines
// repeated or lost).
std::string MutateHeader(std::string text, std::mt19937& random)
{
    static const std::string pool{"\t\n\r\0:;=/-.@0123456789ABSQRGPHDCOhxIDLN", 39};
    static const std::vector<std::string> pieces{
        "@SQ\tSN:chr1\tLN:1\n",
        "@RG\tID:x/1--2\n",
        "@RG\tID:x/70000--1\n",
        "@PG\tID:ccs\n",
        "@HD\thx:3.0.0\n",
        "@HD\thx:\n",
        "@HD\tVN:1.6\t\n",
        "\tDS:READTYPE=SEGMENT",
        "\tDS:STRAND=up",
        "\tDS:Ipd:CodecV2/9/9=ip",
        "\tDS:Ipd:CodecV2=ip",
        "\tPM:DUV",
        "\tPM:bad",
        ";CONTROL=maybe",
        ";BarcodeCount=-1",
        "\tXX",
        "\t",
        "\r\n",
        "@CO\t\n",
        "hx:99999999999",
    };
    const auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : random() % n; };
    switch (pick(6)) {
        case 0:
            if (!text.empty()) text[pick(text.size())] = pool[pick(pool.size())];
            break;
        case 1:
            text.insert(pick(text.size() + 1), 1, pool[pick(pool.size())]);
            break;
        case 2:
            if (!text.empty()) text.erase(pick(text.size()), 1 + pick(4));
            break;
        case 3:
            text.insert(pick(text.size() + 1), pieces[pick(pieces.size())]);
            break;
        case 4: {
            // A line repeated or dropped.
            const std::size_t start = text.rfind('\n', pick(text.size() + 1));
            const std::size_t from = start == std::string::npos ? 0 : start + 1;
            std::size_t end = text.find('\n', from);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(from, end - from);
            if (pick(2) == 0) {
                text.erase(from, end - from);
            } else {
                text.insert(pick(text.size() + 1), line);
            }
            break;
        }
        default:
            text.resize(pick(text.size() + 1));
    }
    return text;
}

}  // namespace

// Whatever the text, reading it either fails with a standard exception or
// gives a header whose written text (when it can be written) reads back to
// the same header: written again, the same bytes. Run under the sanitizers,
// this also finds reads out of bounds.
TEST(BamHeaderFuzz, WhatIsReadWritesAndReadsBackTheSame)
{
    const std::string seed = ReadFile(TestDataPath("header/full_header.sam"));
    ASSERT_FALSE(seed.empty());
    // A fixed corpus of a few seconds by default; TARSEL_FUZZ_ROUNDS and
    // TARSEL_FUZZ_SEED run a longer or another one.
    const char* rounds = std::getenv("TARSEL_FUZZ_ROUNDS");
    const char* seedText = std::getenv("TARSEL_FUZZ_SEED");
    const int total = rounds ? std::atoi(rounds) : 4000;
    std::mt19937 random{seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                 : 20240901u};
    int parsed = 0;
    int refused = 0;
    for (int round = 0; round < total; ++round) {
        std::string text = seed;
        for (std::size_t changes = 1 + random() % 4; changes > 0; --changes)
            text = MutateHeader(std::move(text), random);

        std::string written;
        try {
            written = BamHeader::FromSamText(text).ToSam();
        } catch (const std::exception&) {
            ++refused;
            continue;
        }
        ++parsed;
        std::string again;
        try {
            again = BamHeader::FromSamText(written).ToSam();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": written text refused: " << e.what() << "\n"
                          << written;
            break;
        }
        ASSERT_EQ(again, written) << "round " << round << ", input:\n" << text;
    }
    // The corpus reaches both sides.
    EXPECT_GT(parsed, total / 4);
    EXPECT_GT(refused, total / 8);
}
