#pragma once

#include <sys/types.h>

namespace Helvix {
namespace Utility {

// Removes the folder `name` within the folder open as `parent` (a
// descriptor, O_PATH will do) with everything in it, never by path: each
// folder is opened relative to its parent's descriptor with O_DIRECTORY and
// O_NOFOLLOW, and its entries are removed relative to it, down the tree.
// So whatever becomes of the names above it meanwhile (a folder swapped
// for a symbolic link by an account that may write there), nothing outside
// it is ever touched. The folder is removed only while it is the one of
// `device` and `inode`. 0 once it is gone, else the errno of a step that
// failed: ENOENT where nothing stands at name, ENOTDIR or ELOOP where
// something else does, ESTALE where another folder does. At most 64 levels
// deep. Async-signal-safe (no allocation, no lock).
int RemoveTreeAt(int parent, const char* name, dev_t device, ino_t inode) noexcept;

}  // namespace Utility
}  // namespace Helvix
