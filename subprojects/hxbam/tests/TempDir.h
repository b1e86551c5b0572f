#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Helvix {
namespace BAM {
namespace Test {

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hxbam-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error{"mkdtemp failed"};
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << content;
}

inline std::string DataFile(const std::string& name)
{
    return std::string{TARSEL_TEST_DATA} + "/" + name;
}

// The shared real data, or an empty text when it is not there. The variable
// TARSEL_REALDATA points elsewhere, for checkouts that do not sit beside it.
inline std::string RealDataDir()
{
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("TARSEL_REALDATA")) candidates.emplace_back(env);
    candidates.emplace_back(TARSEL_SOURCE_DIR "/../shared/realdata");
    candidates.emplace_back(TARSEL_SOURCE_DIR "/../../../shared/realdata");
    for (const auto& dir : candidates) {
        std::error_code ignored;
        if (std::filesystem::is_directory(dir, ignored)) return dir;
    }
    return {};
}

}  // namespace Test
}  // namespace BAM
}  // namespace Helvix
