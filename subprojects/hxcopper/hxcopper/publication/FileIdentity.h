#pragma once

// What a file is, as the publication and its journal (what a run makes,
// and the record of its moves) tell it, and how they name where it lies:
// one definition for both, so that what one writes the other reads alike.
//
// An identity is "<device>:<inode>:<size>:<mtime>:<birth time>" (times as
// seconds.nanoseconds, a birth time of 0 where the file system gives none;
// a folder's size and mtime 0, since its entries change): what a rename or a
// second link keeps, and a rewrite in place or a new file at a reused inode
// changes. A folder is told by "<device>:<inode>" alone.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {

// A file's identity; none (known false) for a name at which nothing stands.
struct RecordedId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds
    std::uint32_t modifiedNs = 0;
    std::int64_t born = 0;  // seconds; 0 where the file system gives none
    std::uint32_t bornNs = 0;

    bool operator==(const RecordedId&) const = default;
    bool SameInode(const RecordedId& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// What stands at name in the folder open as folder (AT_FDCWD: a path),
// never following a link, or none.
RecordedId IdentityAt(int folder, const std::string& name);
RecordedId IdentityAt(const std::string& path);

// What a file named by a record is now.
enum class Standing
{
    Run,      // the identity the record holds
    Changed,  // something else stands at the name
    Absent
};
Standing StandingOf(int folder, const std::string& name, const RecordedId& recorded);

// The whole identity, "-" for none; and "<device>:<inode>" alone.
std::string IdentityText(const RecordedId& id);
std::string InodeText(const RecordedId& id);
// Read back, each number fitting its type; none for anything else.
std::optional<RecordedId> IdentityFrom(std::string_view text);
std::optional<RecordedId> InodeFrom(std::string_view text);

// A decimal number no larger than limit; none for anything else, a number
// too large for its type included.
std::optional<std::uint64_t> DecimalAtMost(std::string_view text, std::uint64_t limit);

// The folder and the last name of path (trailing "/" aside; "." where it
// names no folder), and a name within a folder.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string Within(const std::string& folder, const std::string& name);

// Whether a file at a name kept for the running account's own files (a
// journal) may be taken for one it made: a regular file of
// one link, owned by the account, that no other may write. Another link
// lets another name change it; another owner, or a write bit for others,
// makes its writer one that cannot be told.
enum class Trust
{
    Own,
    NotRegular,
    OtherOwner,
    Links,
    Writable
};
Trust TrustOf(const struct stat& status);

// Whose a thing is, as messages name it: its account's name, else "uid <n>".
std::string AccountName(uid_t uid);
// What stands at a name that is not the regular file looked for: "a FIFO",
// "a symbolic link", "a folder", "a socket", "a device", else "not a
// regular file".
const char* KindOfFile(mode_t mode);

}  // namespace Utility
}  // namespace Helvix
