// Preloaded into tarsel by the publication scripts, so that a signal or a
// second run can reach a run while it moves its outputs into place, and so
// that a move can fail where no check foresees it. Every rename of a
// temporary output ("<name>.tmp.XXXXXX", by rename, renameat or renameat2) first
// appends a line "<process id> <target>" to the file SLOW_RENAME_LOG names,
// then waits SLOW_RENAME_MS milliseconds; other renames, and every rename
// without SLOW_RENAME_LOG, go through at once. Then:
//   SLOW_RENAME_FAIL=<name> SLOW_RENAME_ERRNO=<EBUSY|EPERM|EXDEV|EIO>
//     fails every such rename onto a target whose last part is <name>;
//   SLOW_RENAME_NOLINK=1 fails every hard link with EPERM, as a file
//     system without links or a protected file would;
//   SLOW_RENAME_NONOREPLACE=1 fails every renameat2 with RENAME_NOREPLACE
//     with EINVAL, as a file system without that flag would;
//   SLOW_RENAME_STEPS=<file> appends a line to <file> before each step of
//     the moves: a link, rename or unlink of a name with ".tmp." or
//     ".tarsel-earlier." in its last part (so not in a scratch folder),
//     also one relative to a folder's descriptor;
//     with SLOW_RENAME_KILL=<n>, the process ends by SIGKILL instead of
//     taking its step n (counted from 1), as a crash there would end it;
//   SLOW_RENAME_FREEZE=1 fails every rename, unlink and rmdir
//     with EROFS in the folder a temporary output was first moved into, once
//     that move is done, as if the folder had turned read-only then (the
//     folder told by its real path; an unlink relative to a descriptor of
//     that folder fails too).
// A name relative to a folder's descriptor is seen as that folder's path,
// as the kernel tells it, followed by the name.
// A rename onto a kept earlier output's name ("<name>.tarsel-earlier.")
// is neither logged nor slowed nor failed by name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);
typedef int (*link_fn)(const char*, const char*);
typedef int (*linkat_fn)(int, const char*, int, const char*, int);
typedef int (*unlink_fn)(const char*);
typedef int (*unlinkat_fn)(int, const char*, int);
typedef int (*rmdir_fn)(const char*);

static int ErrnoNamed(const char* name)
{
    static const struct
    {
        const char* name;
        int value;
    } known[] = {
        {"EBUSY", EBUSY}, {"EPERM", EPERM}, {"EXDEV", EXDEV}, {"EIO", EIO}, {"EROFS", EROFS}};
    for (size_t i = 0; name && i < sizeof known / sizeof known[0]; ++i) {
        if (strcmp(name, known[i].name) == 0) return known[i].value;
    }
    return EIO;
}

// The folder SLOW_RENAME_FREEZE froze; empty until then.
static char frozen[4096];

// The real path of the folder of path (into real), or NULL.
static const char* FolderOf(const char* path, char* real)
{
    char folder[4096];
    const char* slash = strrchr(path, '/');
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - path) : 1, slash ? path : ".");
    return realpath(folder[0] ? folder : "/", real);
}

// Whether path lies in the frozen folder.
static int Frozen(const char* path)
{
    char real[4096];
    return frozen[0] && FolderOf(path, real) && strcmp(real, frozen) == 0;
}

// After a rename: the first temporary moved into a folder freezes it.
static void Freeze(const char* from, const char* to)
{
    if (frozen[0] || !getenv("SLOW_RENAME_FREEZE") || !strstr(from, ".tmp.") ||
        strstr(to, ".tarsel-earlier."))
        return;
    char real[4096];
    if (FolderOf(to, real) && strlen(real) < sizeof frozen) strcpy(frozen, real);
}

// Whether path names a temporary output or a kept earlier one: its last
// part says so, and it lies in no scratch folder (".tarsel-XXXXXX/").
static int MovesName(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    for (const char* scratch = strstr(path, ".tarsel-"); scratch && scratch < last;
         scratch = strstr(scratch + 1, ".tarsel-")) {
        if (scratch == path || scratch[-1] == '/') return 0;
    }
    return strstr(last, ".tmp.") || strstr(last, ".tarsel-earlier.");
}

// Whether the folder open as fd is a scratch folder or lies in one, whose
// files are no step of the moves.
static int InScratch(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 1;
    path[length] = '\0';
    return strstr(path, "/.tarsel-") != NULL;
}

// Before a link, rename or unlink of from (to may be null): a step of the
// moves is logged, or the process killed in its place.
static void Step(const char* from, const char* to)
{
    const char* steps = getenv("SLOW_RENAME_STEPS");
    if (!steps || !(MovesName(from) || (to && MovesName(to)))) return;
    static long taken;
    ++taken;
    const char* kill = getenv("SLOW_RENAME_KILL");
    if (kill && atol(kill) == taken) raise(SIGKILL);
    const int fd = open(steps, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dprintf(fd, "%ld %s %s\n", taken, from, to ? to : "-");
        close(fd);
    }
}

// 0 when the rename is to go on, else the errno it fails with.
static int Intercept(const char* from, const char* to)
{
    if (Frozen(from) || Frozen(to)) return EROFS;
    if (!strstr(from, ".tmp.") || strstr(to, ".tarsel-earlier.")) return 0;
    const char* log = getenv("SLOW_RENAME_LOG");
    if (log) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dprintf(fd, "%ld %s\n", (long)getpid(), to);
            close(fd);
        }
        const char* ms = getenv("SLOW_RENAME_MS");
        const long wait = ms ? atol(ms) : 300;
        struct timespec pause = {wait / 1000, (wait % 1000) * 1000000L};
        // A signal cuts the pause short; the rest of it is waited out.
        while (nanosleep(&pause, &pause) != 0) {}
    }
    const char* fail = getenv("SLOW_RENAME_FAIL");
    if (fail) {
        const char* slash = strrchr(to, '/');
        if (strcmp(slash ? slash + 1 : to, fail) == 0)
            return ErrnoNamed(getenv("SLOW_RENAME_ERRNO"));
    }
    return 0;
}

// name relative to the folder open as fd, as a path (into buffer).
static const char* Full(int fd, const char* name, char* buffer, size_t size)
{
    if (fd == AT_FDCWD || name[0] == '/') return name;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, buffer, size - 1);
    if (length <= 0) return name;
    snprintf(buffer + length, size - (size_t)length, "/%s", name);
    return buffer;
}

int rename(const char* from, const char* to)
{
    static rename_fn real;
    if (!real) real = (rename_fn)dlsym(RTLD_NEXT, "rename");
    const int error = Intercept(from, to);
    if (error != 0) {
        errno = error;
        return -1;
    }
    Step(from, to);
    const int result = real(from, to);
    if (result == 0) Freeze(from, to);
    return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static renameat_fn real;
    if (!real) real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
    char fromBuffer[8192];
    char toBuffer[8192];
    const char* fromPath = Full(fromFolder, from, fromBuffer, sizeof fromBuffer);
    const char* toPath = Full(toFolder, to, toBuffer, sizeof toBuffer);
    const int error = Intercept(fromPath, toPath);
    if (error != 0) {
        errno = error;
        return -1;
    }
    Step(fromPath, toPath);
    const int result = real(fromFolder, from, toFolder, to);
    if (result == 0) Freeze(fromPath, toPath);
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static renameat2_fn real;
    if (!real) real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
    if ((flags & RENAME_NOREPLACE) && getenv("SLOW_RENAME_NONOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    char fromBuffer[8192];
    char toBuffer[8192];
    const char* fromPath = Full(fromFolder, from, fromBuffer, sizeof fromBuffer);
    const char* toPath = Full(toFolder, to, toBuffer, sizeof toBuffer);
    const int error = Intercept(fromPath, toPath);
    if (error != 0) {
        errno = error;
        return -1;
    }
    Step(fromPath, toPath);
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0) Freeze(fromPath, toPath);
    return result;
}

static int NoLink(void) { return getenv("SLOW_RENAME_NOLINK") != NULL; }

int link(const char* from, const char* to)
{
    static link_fn real;
    if (!real) real = (link_fn)dlsym(RTLD_NEXT, "link");
    if (NoLink()) {
        errno = EPERM;
        return -1;
    }
    Step(from, to);
    return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static linkat_fn real;
    if (!real) real = (linkat_fn)dlsym(RTLD_NEXT, "linkat");
    if (NoLink()) {
        errno = EPERM;
        return -1;
    }
    char fromBuffer[8192];
    char toBuffer[8192];
    Step(Full(fromFolder, from, fromBuffer, sizeof fromBuffer),
         Full(toFolder, to, toBuffer, sizeof toBuffer));
    return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path)
{
    static unlink_fn real;
    if (!real) real = (unlink_fn)dlsym(RTLD_NEXT, "unlink");
    if (Frozen(path)) {
        errno = EROFS;
        return -1;
    }
    Step(path, NULL);
    return real(path);
}

// Whether name, relative to the folder open as fd, lies in the frozen
// folder: the folder's path, as the kernel tells it, is the frozen one's.
static int FrozenAt(int fd, const char* name)
{
    char buffer[8192];
    return Frozen(Full(fd, name, buffer, sizeof buffer));
}

int unlinkat(int folder, const char* path, int flags)
{
    static unlinkat_fn real;
    if (!real) real = (unlinkat_fn)dlsym(RTLD_NEXT, "unlinkat");
    if (FrozenAt(folder, path)) {
        errno = EROFS;
        return -1;
    }
    char buffer[8192];
    if (folder == AT_FDCWD || !InScratch(folder))
        Step(Full(folder, path, buffer, sizeof buffer), NULL);
    return real(folder, path, flags);
}

int rmdir(const char* path)
{
    static rmdir_fn real;
    if (!real) real = (rmdir_fn)dlsym(RTLD_NEXT, "rmdir");
    if (Frozen(path)) {
        errno = EROFS;
        return -1;
    }
    return real(path);
}
