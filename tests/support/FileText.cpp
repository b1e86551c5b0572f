/*
 * Moves whole files between disk and strings in binary mode, and lists folders.
 */
#include "FileText.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Helvix {
namespace Testing {

std::string ReadFile(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    // A failed open makes both iterators equal, so a missing file reads like an empty one.
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << text;
    // Flushing first brings out errors on buffered bytes, which the destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error{"cannot write " + path};
    }
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator{folder})
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace Testing
}  // namespace Helvix
