// Preloaded into tarsel by the scripts that watch the record of a run's
// moves (".tarsel.record.<uid>" beside a folder's lock file) meet a fault.
// With RECORD_FAULT=write every write into a record file fails with ENOSPC,
// as on a full disk; with RECORD_FAULT=outcome only a write into one at an
// offset past its start does (the outcome, written in place once the moves
// are decided). With RECORD_KILL=<n> the process ends by SIGKILL instead of
// making its record file n (counted from 1), as a crash between the record
// writes of a run into several folders would end it; with RECORD_SIGNAL=<n>
// as well, by signal n instead (6: SIGABRT, which the run handles).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*openat_fn)(int, const char*, int, ...);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);

static int IsRecord(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    return strstr(path, "/.tarsel.record.") != NULL;
}

// Whether a write of offset into fd is to fail.
static int Fails(int fd, off_t offset)
{
    const char* fault = getenv("RECORD_FAULT");
    if (!fault) return 0;
    if (strcmp(fault, "write") == 0) return IsRecord(fd);
    if (strcmp(fault, "outcome") == 0) return offset > 0 && IsRecord(fd);
    return 0;
}

static void Making(const char* path, int flags)
{
    const char* kill = getenv("RECORD_KILL");
    if (!kill || !(flags & O_CREAT) || !strstr(path, ".tarsel.record.")) return;
    static long made;
    const char* signal = getenv("RECORD_SIGNAL");
    if (atol(kill) == ++made) raise(signal ? atoi(signal) : SIGKILL);
}

static int Open(const char* symbol, int folder, const char* path, int flags, mode_t mode)
{
    openat_fn real = (openat_fn)dlsym(RTLD_NEXT, symbol);
    Making(path, flags);
    return real(folder, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return Open("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return Open("openat64", folder, path, flags, mode);
}

static ssize_t Pwrite(const char* symbol, int fd, const void* data, size_t size, off_t offset)
{
    pwrite_fn real = (pwrite_fn)dlsym(RTLD_NEXT, symbol);
    if (Fails(fd, offset)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return Pwrite("pwrite", fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    return Pwrite("pwrite64", fd, data, size, offset);
}

ssize_t write(int fd, const void* data, size_t size)
{
    static write_fn real;
    if (!real) real = (write_fn)dlsym(RTLD_NEXT, "write");
    if (Fails(fd, lseek(fd, 0, SEEK_CUR))) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}
