#pragma once

#include <string>
#include <vector>

namespace Helvix {
namespace Utility {

// Exclusive advisory locks on the folders a publication moves files into,
// held for the move sequence, so that two runs writing into one folder
// publish one after the other and the later run's set stands whole. The
// lock is on the folder itself: nothing is made, nothing left behind.
class FolderLocks
{
public:
    explicit FolderLocks(const std::vector<std::string>& folders);
    // Releases every lock.
    ~FolderLocks();

    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

}  // namespace Utility
}  // namespace Helvix
