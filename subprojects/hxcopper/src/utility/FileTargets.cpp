#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileTargets.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace Utility {
namespace {

[[noreturn]] void ThrowFileError(const std::string& prefix, const std::string& what,
                                 const std::string& filename, int error)
{
    std::ostringstream msg;
    msg << prefix << ' ' << what << "\n  file: " << filename;
    if (error != 0) msg << "\n  reason: " << ErrnoText(error);
    throw std::runtime_error{msg.str()};
}

// Writes the text and closes the file, or throws the error that stopped it.
void WriteAll(const std::string& path, const std::string& filename, const std::string& text,
              const std::string& prefix)
{
    errno = 0;
    std::ofstream out{path, std::ios::out | std::ios::binary | std::ios::trunc};
    if (!out) ThrowFileError(prefix, "could not open file for writing:", filename, errno);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const int writeError = errno;
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || !out) {
        const int error = writeError != 0 ? writeError : errno;
        if (path != filename) std::remove(path.c_str());
        ThrowFileError(prefix, "could not write file:", filename, error);
    }
}

}  // namespace

bool IsSpecialFile(const std::string& path)
{
    // /dev/stdout and /dev/fd/N lead to whatever the descriptor holds, a
    // plain file included; a temporary file made beside them would be moved
    // onto the link itself.
    std::error_code ignored;
    const std::string absolute =
        std::filesystem::absolute(path, ignored).lexically_normal().string();
    if (absolute.starts_with("/dev/") || absolute.starts_with("/proc/")) return true;
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

void WriteFileAtomically(const std::string& filename, const std::string& text,
                         const std::string& errorPrefix)
{
    if (IsSpecialFile(filename)) {
        WriteAll(filename, filename, text, errorPrefix);
        return;
    }
    const std::string temporary = filename + ".tmp";
    WriteAll(temporary, filename, text, errorPrefix);
    errno = 0;
    if (std::rename(temporary.c_str(), filename.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        ThrowFileError(errorPrefix, "could not move temporary file onto target:", filename, error);
    }
}

}  // namespace Utility
}  // namespace Helvix
