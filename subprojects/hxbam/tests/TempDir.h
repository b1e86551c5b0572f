#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {
namespace Test {

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hxbam-test-XXXXXX").string();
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

// Runs a shell command and returns its standard output; fails the test when
// the command cannot be started or exits non-zero.
inline std::string RunCommand(const std::string& command)
{
    struct Closer
    {
        void operator()(std::FILE* pipe) const { status = ::pclose(pipe); }
        int& status;
    };
    int status = -1;
    std::string output;
    {
        std::unique_ptr<std::FILE, Closer> pipe{::popen(command.c_str(), "r"), Closer{status}};
        if (!pipe) throw std::runtime_error{"cannot run: " + command};
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
            output.append(buffer, got);
    }
    if (status != 0) throw std::runtime_error{"command failed: " + command};
    return output;
}

// The text of the exception the action throws, or "no exception".
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

inline bool HaveSamtools() { return std::system("samtools --version > /dev/null 2>&1") == 0; }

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
