/*
 * Checks what callers rely on in the hash containers: stable element addresses in the node map,
 * and lookup and uniqueness in the flat ones.
 */
#include <hxcopper/utility/HashMaps.h>

#include <gtest/gtest.h>

#include <string>

using namespace Helvix::Utility;

TEST(HashMaps, NodeMapKeepsAddressesAcrossGrowth)
{
    unordered_node_map<int, std::string> map;
    map.emplace(0, "first");
    // Taken before the map grows, so a rehash that moved elements would show below.
    const std::string* first = &map.at(0);
    for (int i = 1; i < 10000; ++i)
        map.emplace(i, std::to_string(i));
    EXPECT_EQ(first, &map.at(0));
    EXPECT_EQ(*first, "first");
}

TEST(HashMaps, FlatContainersFindWhatWasInserted)
{
    unordered_flat_map<std::string, int> map;
    unordered_flat_set<int> set;
    for (int i = 0; i < 1000; ++i) {
        map[std::to_string(i)] = i;
        // i % 7 yields only 0 to 6, so the repeats must collapse into seven elements.
        set.insert(i % 7);
    }
    EXPECT_EQ(map.size(), 1000u);
    EXPECT_EQ(map.at("999"), 999);
    EXPECT_EQ(set.size(), 7u);
}
