/*
 * Gives one output a descriptor to write to and a single step that makes its data visible under
 * the target's name. The private constructor picks the route, and from then on an empty temporary_
 * stands for writing in place. Ownership rests on fd_ and finished_: whichever of Commit and
 * Abandon ends the file sets finished_, and later calls, the destructor's included, return at
 * once. All writing has to come before Commit, which gives the descriptor up. Errors travel as
 * errno values up to Fail, which turns them into exceptions.
 */
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/publication/WriteFully.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {
namespace {

// Below every system's IOV_MAX.
constexpr std::size_t kMostBlocksAtOnce = 512;

// Closes a descriptor; a close interrupted by a signal has closed it.
int CloseChecked(int fd)
{
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

}  // namespace

OutputFile::OutputFile(std::string target, Publication* publication, std::string prefix)
    : OutputFile{std::move(target), publication, std::move(prefix), NoThrow{}}
{
    // Relies on the delegated constructor leaving errno as the failed open set it.
    if (fd_ < 0) Fail("open file for writing", errno);
}

std::optional<OutputFile> OutputFile::TryOpen(std::string target, Publication* publication,
                                              std::string prefix) noexcept
{
    try {
        OutputFile file{std::move(target), publication, std::move(prefix), NoThrow{}};
        if (file.fd_ < 0) {
            const int error = errno;
            // Nothing was opened, so the destructor of file has nothing to undo on the way out.
            file.finished_ = true;
            errno = error;
            return std::nullopt;
        }
        // The moved-from file is marked finished, so its destructor does not remove the temporary
        // the caller now owns.
        return file;
    } catch (...) {
        // Only memory for the names can run out here.
        errno = ENOMEM;
        return std::nullopt;
    }
}

OutputFile::OutputFile(std::string target, Publication* publication, std::string prefix, NoThrow)
    : target_{std::move(target)}, prefix_{std::move(prefix)}, publication_{publication}
{
    errno = 0;
    if (target_ == "-") {
        // A duplicate, so that Commit can close fd_ while the process keeps its standard output;
        // both share one file position.
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (IsSpecialFile(target_)) {
        fd_ = OpenInPlace(target_);
    } else {
        temporary_ = CreateTemporaryBeside(target_, fd_);
        struct stat status
        {};
        // The stat below fails with ENOENT on a first run, which would hide the errno of a failed
        // open from the callers.
        const int error = errno;
        replacing_ = fd_ >= 0 && ::stat(target_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        errno = error;
    }
}

// Leaves other with no descriptor, no temporary and finished_ set, so that one object alone closes
// and removes.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_{std::move(other.target_)}
    , temporary_{std::exchange(other.temporary_, {})}
    , prefix_{std::move(other.prefix_)}
    , publication_{other.publication_}
    , fd_{std::exchange(other.fd_, -1)}
    , replacing_{other.replacing_}
    , finished_{std::exchange(other.finished_, true)}
{}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Fail(std::string_view action, int error) const
{
    ThrowFileError(prefix_, action, target_, error);
}

void OutputFile::Write(std::string_view bytes)
{
    if (const int error = WriteFully(fd_, bytes)) Fail("write file", error);
}

void OutputFile::WriteAt(std::size_t offset, std::string_view bytes)
{
    if (const int error = WriteFullyAt(fd_, bytes, offset)) Fail("write file", error);
}

// Example: blocks of 4, 6 and 5 bytes at offset 100, of which pwritev takes 7. The offset becomes
// 107, the first block is dropped and left is 3; the other 3 bytes of the second go out through
// WriteAt, and the next round starts with the third at 110.
void OutputFile::WriteBlocksAt(std::size_t offset, std::span<const std::string_view> blocks)
{
    std::vector<iovec> vectors;
    while (!blocks.empty()) {
        vectors.clear();
        for (const std::string_view block :
             blocks.first(std::min(blocks.size(), kMostBlocksAtOnce))) {
            // iovec has no const form; pwritev only reads from the blocks.
            vectors.push_back({const_cast<char*>(block.data()), block.size()});
        }
        const ssize_t wrote = ::pwritev(fd_, vectors.data(), static_cast<int>(vectors.size()),
                                        static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) Fail("write file", errno);
        // Past the blocks written whole; a block written in part goes on by
        // itself.
        auto left = static_cast<std::size_t>(wrote);
        offset += left;
        // With >=, empty blocks are dropped too, even when left is 0.
        while (!blocks.empty() && left >= blocks.front().size()) {
            left -= blocks.front().size();
            blocks = blocks.subspan(1);
        }
        if (wrote == 0 && !blocks.empty()) Fail("write file", EIO);
        if (left > 0) {
            const std::string_view rest = blocks.front().substr(left);
            WriteAt(offset, rest);
            offset += rest.size();
            blocks = blocks.subspan(1);
        }
    }
}

void OutputFile::CopyAt(std::size_t offset, const OutputFile& source, std::size_t from,
                        std::size_t bytes)
{
    // copy_file_range advances these two and leaves the descriptors' own positions alone, so the
    // loop by hand resumes exactly where the kernel stopped.
    auto in = static_cast<off_t>(from);
    auto out = static_cast<off_t>(offset);
    while (bytes > 0) {
        const ssize_t copied = ::copy_file_range(source.fd_, &in, fd_, &out, bytes, /*flags=*/0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) break;  // unsupported here, or the source ended: copied by hand
        bytes -= static_cast<std::size_t>(copied);
    }
    std::vector<char> buffer;
    while (bytes > 0) {
        // At most 1 MiB at a time: 2.5 MiB left takes three reads if none comes back short.
        buffer.resize(std::min(bytes, std::size_t{1} << 20));
        const ssize_t got = ::pread(source.fd_, buffer.data(), buffer.size(), in);
        if (got < 0 && errno == EINTR) continue;
        // Named as the user knows it: the temporary's name would tell no
        // output.
        if (got <= 0) ThrowFileError(prefix_, "read back", source.Target(), got < 0 ? errno : EIO);
        WriteAt(static_cast<std::size_t>(out), {buffer.data(), static_cast<std::size_t>(got)});
        in += got;
        out += got;
        bytes -= static_cast<std::size_t>(got);
    }
}

void OutputFile::StartWriteback(std::size_t offset, std::size_t bytes) const noexcept
{
    // A length of 0 would mean everything up to the end of the file to sync_file_range.
    if (!replacing_ || bytes == 0 || fd_ < 0) return;
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(bytes),
                      SYNC_FILE_RANGE_WRITE);
}

void OutputFile::Commit()
{
    if (finished_) return;
    if (fd_ >= 0) {
        // fd_ is cleared before the result is known: Abandon must not close the number again, as
        // another thread may have been given it meanwhile.
        const int error = CloseChecked(std::exchange(fd_, -1));
        if (error != 0) {
            Abandon();
            Fail("write file", error);
        }
    }
    // Once the publication holds the temporary, its removal is the publication's affair; finished_
    // keeps the destructor off it.
    if (temporary_.empty() || MoveIntoPlace(temporary_, target_, publication_)) {
        finished_ = true;
        return;
    }
    const int error = errno;
    // Kept for whoever reads the error: no longer this run's to remove.
    ForgetTemporary(temporary_);
    // Set before the throw, or the destructor would remove the very file the error names.
    finished_ = true;
    throw std::runtime_error{
        FileErrorText(prefix_, "move temporary file onto target", temporary_, 0, "temporary file") +
        "\n  target file: " + VisibleText(target_) +
        (error != 0 ? "\n  reason: " + ErrnoText(error) : std::string{})};
}

void OutputFile::Abandon() noexcept
{
    if (finished_) return;
    finished_ = true;
    // Runs from the destructor too, where a caller may still be about to read errno.
    const int error = errno;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) RemoveTemporary(temporary_);
    errno = error;
}

// When Write throws, the destructor of out removes the temporary file.
void WriteFileAtomically(const std::string& filename, const std::string& text,
                         const std::string& errorPrefix, Publication* publication)
{
    // The caller's prefix ("[hxcopper] alarm ERROR:") is followed by a space.
    OutputFile out{filename, publication, errorPrefix.empty() ? errorPrefix : errorPrefix + ' '};
    out.Write(text);
    out.Commit();
}

}  // namespace Utility
}  // namespace Helvix
