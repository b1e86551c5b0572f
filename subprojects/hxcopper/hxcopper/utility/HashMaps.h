#pragma once

// One name for the hash containers used across tarsel. The flat containers
// are open-addressing robin-hood tables (tsl::robin_map / robin_set): values
// live in the table, so references are invalidated by an insert that grows
// it. The node containers keep every element at a fixed address for its whole
// life, which an open-addressing table cannot promise, so they map onto the
// standard node-based containers.

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace Helvix {
namespace Utility {

template <typename Key, typename T, typename Hash = std::hash<Key>,
          typename KeyEqual = std::equal_to<Key>>
using unordered_flat_map = tsl::robin_map<Key, T, Hash, KeyEqual>;

template <typename Key, typename Hash = std::hash<Key>, typename KeyEqual = std::equal_to<Key>>
using unordered_flat_set = tsl::robin_set<Key, Hash, KeyEqual>;

template <typename Key, typename T, typename Hash = std::hash<Key>,
          typename KeyEqual = std::equal_to<Key>>
using unordered_node_map = std::unordered_map<Key, T, Hash, KeyEqual>;

template <typename Key, typename Hash = std::hash<Key>, typename KeyEqual = std::equal_to<Key>>
using unordered_node_set = std::unordered_set<Key, Hash, KeyEqual>;

template <typename Key, typename T, typename Hash = std::hash<Key>,
          typename KeyEqual = std::equal_to<Key>>
using unordered_map = unordered_flat_map<Key, T, Hash, KeyEqual>;

template <typename Key, typename Hash = std::hash<Key>, typename KeyEqual = std::equal_to<Key>>
using unordered_set = unordered_flat_set<Key, Hash, KeyEqual>;

}  // namespace Utility
}  // namespace Helvix
