/*
 * Takes a file's identity from statx, compares it with a recorded one, and turns it into text and
 * back. The text writers and readers are pairs: the readers accept only the field count and the
 * nine-digit nanoseconds that the writers produce, so a format change must touch both. Numbers
 * read back go through DecimalAtMost, which keeps them within the target type. The rest splits and
 * joins paths, and judges or names the owner and kind of a file from its stat fields.
 */
#include <hxcopper/publication/FileIdentity.h>
#include <hxcopper/utility/TextParsing.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace Helvix {
namespace Utility {
namespace {

// The zero padding carries the value: 5 s and 42 ns give "5.000000042", and TimeFrom refuses a
// fraction of any other length.
std::string TimeText(std::int64_t seconds, std::uint32_t nanoseconds)
{
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%09" PRIu32, seconds, nanoseconds);
    return text;
}

// The sign belongs to the seconds alone, as in the pair TimeText was given: "-2.500000000" reads
// as -2 and 500000000. Neither output is written unless both numbers parse.
bool TimeFrom(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds)
{
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return false;
    const auto whole = DecimalAtMost(text.substr(0, dot), std::numeric_limits<std::int64_t>::max());
    const auto part = DecimalAtMost(text.substr(dot + 1), 999999999);
    if (!whole || !part) return false;
    seconds = negative ? -static_cast<std::int64_t>(*whole) : static_cast<std::int64_t>(*whole);
    nanoseconds = static_cast<std::uint32_t>(*part);
    return true;
}

// A lone "/" stays, so the root keeps its name.
std::string Trimmed(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

}  // namespace

RecordedId IdentityAt(int folder, const std::string& name)
{
    struct statx status
    {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &status) != 0) {
        return {};
    }
    RecordedId id;
    id.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    id.inode = status.stx_ino;
    id.known = true;
    // A folder's size and mtime change with every entry made in it.
    if (!S_ISDIR(status.stx_mode)) {
        id.size = status.stx_size;
        id.modified = status.stx_mtime.tv_sec;
        id.modifiedNs = status.stx_mtime.tv_nsec;
    }
    // Without this bit the file system gave no birth time, and both fields stay 0, so two readings
    // of such a file still compare equal.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        id.born = status.stx_btime.tv_sec;
        id.bornNs = status.stx_btime.tv_nsec;
    }
    return id;
}

RecordedId IdentityAt(const std::string& path) { return IdentityAt(AT_FDCWD, path); }

// The whole identity is compared, so a rewrite in place counts as Changed even at the same inode,
// as does anything found when the record itself is not known. A record from InodeFrom has zero
// size and times; SameInode is the comparison for those.
Standing StandingOf(int folder, const std::string& name, const RecordedId& recorded)
{
    const RecordedId now = IdentityAt(folder, name);
    if (!now.known) return Standing::Absent;
    return recorded.known && now == recorded ? Standing::Run : Standing::Changed;
}

std::string InodeText(const RecordedId& id)
{
    return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

std::string IdentityText(const RecordedId& id)
{
    if (!id.known) return "-";
    return InodeText(id) + ":" + std::to_string(id.size) + ":" +
           TimeText(id.modified, id.modifiedNs) + ":" + TimeText(id.born, id.bornNs);
}

std::optional<RecordedId> InodeFrom(std::string_view text)
{
    const auto parts = SplitViews(text, ':');
    if (parts.size() != 2) return {};
    const auto device = DecimalAtMost(parts[0], std::numeric_limits<dev_t>::max());
    const auto inode = DecimalAtMost(parts[1], std::numeric_limits<ino_t>::max());
    if (!device || !inode) return {};
    RecordedId id;
    id.device = static_cast<dev_t>(*device);
    id.inode = static_cast<ino_t>(*inode);
    id.known = true;
    return id;
}

std::optional<RecordedId> IdentityFrom(std::string_view text)
{
    const auto parts = SplitViews(text, ':');
    if (parts.size() != 5) return {};
    // The first two fields and their colon are one stretch of the text: for "2049:77:..." that is
    // 4 + 1 + 2 = 7 characters, "2049:77".
    auto id = InodeFrom(text.substr(0, parts[0].size() + 1 + parts[1].size()));
    const auto size = DecimalAtMost(parts[2], std::numeric_limits<std::int64_t>::max());
    if (!id || !size || !TimeFrom(parts[3], id->modified, id->modifiedNs) ||
        !TimeFrom(parts[4], id->born, id->bornNs)) {
        return {};
    }
    id->size = *size;
    return id;
}

// The limit is tested before each digit is added, so value never overflows. With limit 25, "26"
// reaches value 2, then 6 > 25 - 20 gives none.
std::optional<std::uint64_t> DecimalAtMost(std::string_view text, std::uint64_t limit)
{
    // The largest 64-bit number has 20 digits; leading zeros count towards that length.
    if (text.empty() || text.size() > 20) return {};
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return {};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // limit - digit alone would wrap for a digit above a small limit.
        if (value > limit / 10 || digit > limit - value * 10) return {};
        value = value * 10 + digit;
    }
    return value;
}

std::string FolderOf(const std::string& path)
{
    const std::string trimmed = Trimmed(path);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at 0 is the root itself, which substr would turn into an empty name: "/a" gives "/",
    // "/a/b/" gives "/a".
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::string trimmed = Trimmed(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Within(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The first test that fails decides the answer, so a file with several faults reports only the
// earliest.
Trust TrustOf(const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) return Trust::NotRegular;
    if (status.st_uid != ::geteuid()) return Trust::OtherOwner;
    if (status.st_nlink != 1) return Trust::Links;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Trust::Writable;
    return Trust::Own;
}

std::string AccountName(uid_t uid)
{
    struct passwd entry
    {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A zero return with found null means no such account. The name lies in buffer and is copied
    // into the returned string before buffer goes.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

const char* KindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace Utility
}  // namespace Helvix
