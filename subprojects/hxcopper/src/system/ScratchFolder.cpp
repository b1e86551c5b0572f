/*
 * Makes a uniquely named folder under a parent and hands out empty, numbered files in it. An
 * InterruptRemoval entry runs the mkdtemp call itself, then supplies the error and the final path.
 * The destructor removes through that same entry.
 */
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/system/ScratchFolder.h>
#include <hxcopper/utility/FileError.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace System {
namespace {

// Room after the folder's path for "/", a number and a writer's
// ".tmp.<suffix>".
constexpr std::size_t FileNameRoom = 1 + 20 + 12 + 1;

}  // namespace

ScratchFolder::ScratchFolder(const std::filesystem::path& parent)
{
    const std::string pattern = (parent / ".tarsel-XXXXXX").string();
    // Refused before anything is made: the 34 bytes of room must still fit within MaxPath after
    // the pattern.
    if (pattern.size() + FileNameRoom > Utility::InterruptRemoval::MaxPath) {
        Utility::ThrowFileError("", "create a temporary folder", pattern, ENAMETOOLONG, "folder");
    }
    live_ = std::make_unique<Utility::InterruptRemoval>(
        Utility::InterruptRemoval::Kind::Folder, pattern, [](char* path) {
            // Cleared first, so that a failure that sets no errno comes back as EIO and not as 0,
            // which means success.
            errno = 0;
            return ::mkdtemp(path) != nullptr ? 0 : (errno != 0 ? errno : EIO);
        });
    if (const int error = live_->Error(); error != 0) {
        Utility::ThrowFileError("", "create a temporary folder", pattern, error, "folder");
    }
    // mkdtemp fills in the X's in the entry's buffer; pattern still has them.
    path_ = live_->Path();
}

ScratchFolder::~ScratchFolder()
{
    // Removed while still listed: a handler meanwhile waits until it is
    // gone, rather than finding it half removed.
    live_->RemoveNow();
}

std::filesystem::path ScratchFolder::NewFile()
{
    // Taken in one atomic step, so two threads never share a number; a failed open still uses its
    // number up.
    const std::size_t number = files_.fetch_add(1);
    std::filesystem::path file = path_ / std::to_string(number);
    errno = 0;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Utility::ThrowFileError("", "create a temporary file", file.string(), errno);
    errno = 0;
    if (::close(fd) != 0) {
        Utility::ThrowFileError("", "create a temporary file", file.string(), errno);
    }
    return file;
}

std::size_t ScratchFolder::FileCount() const { return files_.load(); }

}  // namespace System
}  // namespace Helvix
