#pragma once

// Parts of names that no other process can foresee: temporaries, kept
// names, scratch folders and run registries are made exclusively under them.

#include <cstddef>
#include <string>

namespace Helvix {
namespace Utility {

// Letters and digits no other process can foresee.
std::string RandomLetters(std::size_t count);

}  // namespace Utility
}  // namespace Helvix
