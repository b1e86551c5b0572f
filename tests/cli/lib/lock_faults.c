// Preloaded into tarsel by the scripts that keep an output folder from
// being locked. With FAIL_FLOCK set, every flock fails with ENOLCK, as on a
// file system without locks. With FLOCK_NEEDS_WRITE set, an exclusive flock
// on a descriptor open for reading only fails with EBADF, as on NFS, where
// flock is a byte-range lock. With FAIL_OPEN_FOLDER set to a path, opening
// that path as a folder (O_DIRECTORY) fails with EACCES, as for a folder
// the user may write into but not read. With HOLD_MKDIR set to a folder's
// name, making that folder (a trailing "/" aside) returns only once the
// file HOLD_MKDIR_UNTIL names exists, so that a script can lock the folder
// before the run goes on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*open_fn)(const char*, int, ...);
typedef int (*flock_fn)(int, int);

int flock(int fd, int operation)
{
    static flock_fn real;
    if (!real) real = (flock_fn)dlsym(RTLD_NEXT, "flock");
    if (getenv("FAIL_FLOCK")) {
        errno = ENOLCK;
        return -1;
    }
    if (getenv("FLOCK_NEEDS_WRITE") && (operation & LOCK_EX) &&
        (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
}

static int refused(const char* path, int flags)
{
    const char* folder = getenv("FAIL_OPEN_FOLDER");
    return folder && (flags & O_DIRECTORY) && strcmp(path, folder) == 0;
}

static int open_as(const char* name, const char* path, int flags, mode_t mode)
{
    if (refused(path, flags)) {
        errno = EACCES;
        return -1;
    }
    const open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_as("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_as("open64", path, flags, mode);
}

// What a fortified build calls for an open without a mode.
int __open_2(const char* path, int flags) { return open_as("open", path, flags, 0); }
int __open64_2(const char* path, int flags) { return open_as("open64", path, flags, 0); }

typedef int (*mkdir_fn)(const char*, mode_t);

static int same_folder(const char* a, const char* b)
{
    size_t la = strlen(a);
    size_t lb = strlen(b);
    while (la > 1 && a[la - 1] == '/')
        --la;
    while (lb > 1 && b[lb - 1] == '/')
        --lb;
    return la == lb && strncmp(a, b, la) == 0;
}

int mkdir(const char* path, mode_t mode)
{
    static mkdir_fn real;
    if (!real) real = (mkdir_fn)dlsym(RTLD_NEXT, "mkdir");
    const int made = real(path, mode);
    const int error = errno;
    const char* held = getenv("HOLD_MKDIR");
    const char* until = getenv("HOLD_MKDIR_UNTIL");
    if (made == 0 && held && until && same_folder(path, held)) {
        struct timespec pause = {0, 10000000L};
        while (access(until, F_OK) != 0)
            nanosleep(&pause, NULL);
    }
    errno = error;
    return made;
}
