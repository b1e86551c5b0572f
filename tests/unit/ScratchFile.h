#pragma once

// A small input file for one test, written to the test scratch directory
// and removed afterwards. Tests run in parallel processes that share that
// directory, so the name is the running test's full name plus a suffix.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Helvix {
namespace Transcript {

class ScratchFile
{
public:
    ScratchFile(const std::string& text, const std::string& suffix)
        : path_{std::filesystem::path{::testing::TempDir()} / (TestName() + suffix)}
    {
        std::ofstream{path_, std::ios::binary} << text;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }

    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string Path() const { return path_.string(); }

    static std::string TestName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string{info->test_suite_name()} + "." + info->name();
    }

private:
    std::filesystem::path path_;
};

}  // namespace Transcript
}  // namespace Helvix
