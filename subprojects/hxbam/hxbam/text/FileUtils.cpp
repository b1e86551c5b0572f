/*
 * Answers questions about paths and files before a reader starts on them: where a path leads, how
 * large, how old and how compressed a file is, and whether its beginning is usable text. The
 * functions keep no state between calls. They differ in how they fail: size, time and compression
 * throw, while existence, format name, gzip magic and the index warning return a value or stay
 * silent.
 */
#include <hxbam/text/ByteOrderMark.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/HtslibHandles.h>
#include <hxbam/text/PlainText.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace BAM {

void MaybePrintErrnoReason(std::ostream& out)
{
    // Copied first, because writing to the stream may itself change errno.
    const int error = errno;
    if (error != 0) out << "\n  reason: " << Utility::ErrnoText(error);
}

std::string CurrentWorkingDirectory()
{
    static constexpr size_t chunk = 1024;
    static constexpr size_t limit = 20 * chunk;
    static constexpr const char* failed =
        "[hxbam] file utilities ERROR: could not determine current working directory path";

    // getcwd reports ERANGE when the buffer is too small, so the size grows by 1024 from 1024 up
    // to 19456 bytes; another error ends the search at once, as a larger buffer would not help.
    for (size_t size = chunk; size < limit; size += chunk) {
        std::string buffer(size, '\0');
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Cuts the zero bytes that follow the path, which would otherwise count as part of the
            // string.
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) throw std::runtime_error{failed};
    }
    throw std::runtime_error{
        "[hxbam] file utilities ERROR: could not determine current working directory - extremely "
        "long path"};
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string DirectoryName(const std::string& path)
{
    const size_t last = path.rfind(PathSeparator());
    if (last == std::string::npos) return ".";
    return path.substr(0, last);
}

namespace {

// The file's status; a failed query throws the file-utilities error that
// names what was asked for and the path (no errno reason).
struct stat StatusOf(const std::string& path, const char* what)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // The path alone: nothing asks why a file's status is missing.
        Utility::ThrowFileError("[hxbam] file utilities ERROR: ", std::string{"determine "} + what,
                                path, 0);
    }
    return info;
}

}  // namespace

std::chrono::system_clock::time_point LastModified(const std::string& path)
{
    const struct stat info = StatusOf(path, "'last modified' timestamp");
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

FileCompression DetectCompression(const std::string& path)
{
    // Cleared so that an errno left by earlier work is not reported as the reason for a failed
    // open.
    errno = 0;
    const BgzfHandle file{bgzf_open(path.c_str(), "r")};
    if (!file) Utility::ThrowFileError("[hxbam] ERROR: ", "open file", path, errno);
    switch (bgzf_compression(file.get())) {
        case bgzf:
            return FileCompression::BGZF;
        case gzip:
            return FileCompression::GZIP;
        default:
            return FileCompression::NONE;
    }
}

std::string AlignmentFormatName(const std::string& path)
{
    // The deleter closes the file on each return below; unique_ptr does not call it for a null
    // pointer.
    const std::unique_ptr<hFILE, int (*)(hFILE*)> file{hopen(path.c_str(), "r"), hclose};
    if (!file) return {};
    htsFormat format{};
    if (hts_detect_format(file.get(), &format) < 0) return {};
    switch (format.format) {
        case bam:
            return "BAM";
        case cram:
            return "CRAM";
        case sam:
            return "SAM";
        default:
            return {};
    }
}

GzipMagic ReadGzipMagic(const std::string& path)
{
    // Closes the descriptor on every way out of the function, the early returns of the read loop
    // included.
    struct Descriptor
    {
        explicit Descriptor(int opened) : fd{opened} {}
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor()
        {
            if (fd >= 0) ::close(fd);
        }
        const int fd;
    };
    errno = 0;
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return GzipMagic::CANNOT_OPEN;
    std::array<unsigned char, 2> magic{};
    std::size_t got = 0;
    // read may deliver fewer bytes than asked for, even a single one, so the loop goes on until
    // both are there.
    while (got < magic.size()) {
        errno = 0;
        const ssize_t n = ::read(file.fd, magic.data() + got, magic.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // errno was cleared before the read, so it is still 0 here at the end of the file and
        // non-zero after a read error, which lets the caller tell the two apart.
        if (n <= 0) return GzipMagic::TOO_SHORT;
        got += static_cast<std::size_t>(n);
    }
    return magic[0] == 0x1f && magic[1] == 0x8b ? GzipMagic::PRESENT : GzipMagic::ABSENT;
}

std::string ReadTextStart(const std::string& path, std::size_t size)
{
    const BgzfHandle file{bgzf_open(path.c_str(), "r")};
    if (!file) return {};
    // A byte more than asked for tells whether the head is the whole file.
    std::string head(size + 1, '\0');
    const ssize_t got = bgzf_read(file.get(), head.data(), head.size());
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // With a size of 65536, 65537 bytes are asked for: getting them all means more text follows
    // and the head is cut back to 65536, getting 65536 or fewer means the text ends here.
    const bool wholeFile = head.size() <= size;
    if (!wholeFile) head.resize(size);
    // Judged before the byte-order mark is erased, so that the check sees the text from its very
    // first byte.
    CheckTextHead(head, path, wholeFile);
    head.erase(0, ByteOrderMarkLength(head));
    return head;
}

void CheckTextStart(const std::string& path)
{
    // Enough for the marks, and for many lines of any text.
    constexpr std::size_t StartBytes = 64 * 1024;
    // The text is dropped; what counts is the exception thrown when the start is no plain text.
    ReadTextStart(path, StartBytes);
}

int64_t FileSize(const std::string& path)
{
    return static_cast<int64_t>(StatusOf(path, "file size").st_size);
}

std::string ResolvedFilePath(const std::string& path, const std::string& directory)
{
    static constexpr std::string_view scheme{"file://"};

    std::string result = path;
    const size_t found = result.find(scheme);
    if (found == 0) {
        result.erase(0, scheme.size());
    } else if (found != std::string::npos) {
        throw std::runtime_error{
            "[hxbam] file utilities ERROR: malformed URI, scheme is not at beginning:\n"
            "  uri: " +
            path};
    }

    if (result.empty() || result.front() == PathSeparator()) return result;
    if (result.starts_with("./")) result.erase(0, 2);
    return directory + PathSeparator() + result;
}

std::vector<std::string> ReadLines(std::istream& in)
{
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines are stored too, so the list is empty for the first line alone and a mark
        // further down stays in the text.
        if (lines.empty()) DropByteOrderMark(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

void WarnIfIndexIsOlder(const std::string& file, const std::string& index,
                        const std::string& remake)
{
    // The error_code overloads report a missing file without throwing; a warning must not stop the
    // run.
    std::error_code error;
    const auto indexTime = std::filesystem::last_write_time(index, error);
    if (error) return;
    const auto fileTime = std::filesystem::last_write_time(file, error);
    // Equal times give no warning, as files written in quick succession may share a timestamp.
    if (error || indexTime >= fileTime) return;
    HX_LOG_WARN << "index file " << Utility::VisibleText(index) << " is older than "
                << Utility::VisibleText(file)
                << ": if the file was changed after the index was made, " << remake;
}

}  // namespace BAM
}  // namespace Helvix
