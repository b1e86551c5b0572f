#pragma once

// What the make-seurat suites share: a scratch folder per test, small input
// files in it, and the text of whatever a call throws (standard exceptions
// and the tools' alarms alike).

#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {

class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern =
            (std::filesystem::path{::testing::TempDir()} / "seurat-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error{"mkdtemp failed"};
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::string Root() const { return path_.string(); }

    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = Path(name);
        std::ofstream{path, std::ios::binary} << content;
        return path;
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in{path, std::ios::binary};
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
};

// "" when nothing is thrown; an alarm gives its message.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    } catch (const Utility::AlarmException& alarm) {
        return alarm.Message();
    }
    return "";
}

}  // namespace Transcript
}  // namespace Helvix
