#include <hxbam/bam/record/BamTagFormat.h>
#include <hxbam/bam/record/RawBamRecord.h>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;

namespace {

// A valid block with every kind of tag, to be damaged.
std::vector<std::uint8_t> SeedBlock()
{
    const TagMap tags{
        {"ca", Tag(std::int8_t{'q'}, TagModifier::ASCII_CHAR)},
        {"si", Tag{std::int16_t{-300}}},
        {"ui", Tag{std::uint32_t{70000}}},
        {"fl", Tag{0.25F}},
        {"zz", Tag{"text"}},
        {"hx", Tag("0A1B", TagModifier::HEX_STRING)},
        {"b2", Tag{std::vector<std::uint8_t>{1, 2, 3}}},
        {"b5", Tag{std::vector<std::int32_t>{-1, 1}}},
    };
    return BamTagFormat::Encode(tags);
}

void MutateBlock(std::vector<std::uint8_t>& block, std::mt19937& random)
{
    static const std::vector<std::uint8_t> interesting{0,   1,   2,   0x7F, 0x80, 0xFF, 'A',
                                                       'B', 'Z', 'H', 'c',  'C',  's',  'S',
                                                       'i', 'I', 'f', 'Q',  'a',  '\t'};
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
    switch (pick(4)) {
        case 0:
            if (!block.empty()) block[pick(block.size())] = interesting[pick(interesting.size())];
            break;
        case 1:
            if (!block.empty()) block.resize(pick(block.size()));
            break;
        case 2:
            block.insert(block.begin() + static_cast<long>(pick(block.size() + 1)),
                         interesting[pick(interesting.size())]);
            break;
        default:
            if (!block.empty()) block.erase(block.begin() + static_cast<long>(pick(block.size())));
    }
}

}  // namespace

// A fixed corpus of damaged blocks, decoded by the codec and indexed by the
// raw record: each is read whole or refused with an error of ours, never
// read past (the sanitizers of the debug build fail the test on that).
TEST(TagBlockFuzz, DamagedBlocksAreReadOrRefused)
{
    std::mt19937 random{23};
    const auto seed = SeedBlock();
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        auto block = seed;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            MutateBlock(block, random);
        }
        // An exact-size copy, so any read beyond it is caught.
        auto exact = std::make_unique<std::uint8_t[]>(block.size() + 1);
        std::memcpy(exact.get(), block.data(), block.size());
        const std::span<const std::uint8_t> bytes{exact.get(), block.size()};
        bool codecRead = false;
        try {
            const auto tags = BamTagFormat::Decode(bytes);
            (void)tags;
            codecRead = true;
            ++decoded;
        } catch (const std::runtime_error& e) {
            ASSERT_EQ(std::string{e.what()}.rfind("[hxbam] BAM tag format ERROR: ", 0), 0U);
        }

        RawBamRecord record;
        auto* b = record.HtslibRecord();
        const auto start = static_cast<std::size_t>(b->l_data);
        b->data = static_cast<std::uint8_t*>(std::realloc(b->data, start + block.size() + 1));
        b->m_data = static_cast<std::uint32_t>(start + block.size() + 1);
        if (!block.empty()) std::memcpy(b->data + start, block.data(), block.size());
        b->l_data = static_cast<int>(start + block.size());
        try {
            record.UpdateTagOffsets();
            // The index walk and the codec agree on what is readable.
            ASSERT_TRUE(codecRead);
            for (const auto& [name, tag] : record.Tags()) {
                if (name.size() == 2 && name[0] != '\0' && name[1] != '\0') {
                    (void)record.TagValue(name);
                    (void)record.TagLength(name);
                }
            }
        } catch (const std::runtime_error& e) {
            ASSERT_EQ(std::string{e.what()}.rfind("[hxbam] BAM record ERROR: ", 0), 0U);
            ASSERT_FALSE(codecRead);
        }
    }
    EXPECT_GT(decoded, 100);
}
