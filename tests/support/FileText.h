#pragma once

// Reading and writing a whole small file, for fixtures and expected outputs.

#include <set>
#include <string>

namespace Helvix {
namespace Testing {

// The whole content of a file, as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Replaces the content of a file with text, as bytes; throws when it cannot.
void WriteFile(const std::string& path, const std::string& text);

// The names of the entries of a folder (files, folders, links), sorted.
std::set<std::string> NamesIn(const std::string& folder);

}  // namespace Testing
}  // namespace Helvix
