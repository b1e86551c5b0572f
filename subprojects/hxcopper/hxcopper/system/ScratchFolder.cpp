#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/RunJournal.h>
#include <hxcopper/system/ScratchFolder.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/RandomName.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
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
    if (pattern.size() + FileNameRoom > Utility::InterruptRemoval::MaxPath) {
        Utility::ThrowFileError("", "create a temporary folder", pattern, ENAMETOOLONG, "folder");
    }
    // Named here rather than by mkdtemp, so that the journal of the
    // parent lists the name before the folder is made: a run that ends
    // unhandled leaves it to the next run into the parent to remove.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = (parent / (std::string{Utility::FolderLocks::ScratchPrefix} +
                                            Utility::RandomLetters(6)))
                                     .string();
        entry_ =
            std::make_unique<Utility::RunJournal::Entry>(name, Utility::RunJournal::Kind::Folder);
        live_ = std::make_unique<Utility::InterruptRemoval>(
            Utility::InterruptRemoval::Kind::Folder, name,
            [](char* path) { return ::mkdir(path, 0700) == 0 ? 0 : errno; });
        error = live_->Error();
    }
    if (error != 0) {
        live_.reset();
        entry_.reset();
        Utility::ThrowFileError("", "create a temporary folder", pattern, error, "folder");
    }
    entry_->Made();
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
