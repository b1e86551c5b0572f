#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/Publication.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Utility {
namespace {

// The caller's prefix ("[hxcopper] alarm ERROR:") is followed by a space.
[[noreturn]] void Fail(const std::string& prefix, std::string_view action,
                       const std::string& filename, int error)
{
    ThrowFileError(prefix + ' ', action, filename, error);
}

// Writes the text and closes the stream, or throws the error that stopped it.
void WriteAll(std::ofstream& out, const std::string& filename, const std::string& text,
              const std::string& prefix)
{
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const int writeError = errno;
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || !out) {
        Fail(prefix, "write file", filename, writeError != 0 ? writeError : errno);
    }
}

// Six letters or digits no other process can foresee.
std::string RandomSuffix()
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick{0, sizeof(letters) - 2};
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = letters[pick(generator)];
    return suffix;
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

std::string CreateTemporaryBeside(const std::string& target, int& fd)
{
    // Read and write bits as for any new file, so that the published file
    // gets the permissions the umask gives, not those of a private file.
    constexpr mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string name = target + ".tmp." + RandomSuffix();
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return name;
        if (errno != EEXIST) return {};
    }
    fd = -1;
    errno = EEXIST;
    return {};
}

std::string OpenTemporaryBeside(const std::string& target, std::ofstream& out)
{
    int fd = -1;
    std::string name = CreateTemporaryBeside(target, fd);
    if (name.empty()) return {};
    // Through the descriptor's own entry, the stream reaches the file just
    // created even if the name was replaced meanwhile.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    out.open(::access(own.c_str(), F_OK) == 0 ? own : name,
             std::ios::out | std::ios::binary | std::ios::trunc);
    const int error = errno;
    ::close(fd);
    if (!out) {
        ::unlink(name.c_str());
        errno = error;
        return {};
    }
    return name;
}

void WriteFileAtomically(const std::string& filename, const std::string& text,
                         const std::string& errorPrefix)
{
    std::ofstream out;
    if (IsSpecialFile(filename)) {
        errno = 0;
        out.open(filename, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out) Fail(errorPrefix, "open file for writing", filename, errno);
        WriteAll(out, filename, text, errorPrefix);
        return;
    }
    errno = 0;
    const std::string temporary = OpenTemporaryBeside(filename, out);
    if (temporary.empty()) Fail(errorPrefix, "open file for writing", filename, errno);
    try {
        WriteAll(out, filename, text, errorPrefix);
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (!MoveIntoPlace(temporary, filename)) {
        const int error = errno;
        std::remove(temporary.c_str());
        Fail(errorPrefix, "move temporary file onto target", filename, error);
    }
}

}  // namespace Utility
}  // namespace Helvix
