#include "FileText.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Helvix {
namespace Testing {

std::string ReadFile(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << text;
    if (!out.flush()) {
        throw std::runtime_error{"cannot write " + path};
    }
}

}  // namespace Testing
}  // namespace Helvix
