// Preloaded into tarsel by the scripts that make a close fail, as a network
// file system reports a write-back it could not finish: every descriptor
// whose file's path starts with FAILING_CLOSE_PREFIX (an absolute path) is
// closed, and the close then reported as failed with EIO. Without
// FAILING_CLOSE_PREFIX every close goes through as it is.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*close_fn)(int);

static int StartsWithPrefix(int fd, const char* prefix)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target);
    const size_t wanted = strlen(prefix);
    return length >= 0 && (size_t)length >= wanted && memcmp(target, prefix, wanted) == 0;
}

int close(int fd)
{
    static close_fn real;
    if (!real) real = (close_fn)dlsym(RTLD_NEXT, "close");
    const char* prefix = getenv("FAILING_CLOSE_PREFIX");
    const int fail = prefix && *prefix && StartsWithPrefix(fd, prefix);
    const int result = real(fd);
    if (!fail || result != 0) return result;
    errno = EIO;
    return -1;
}
