// Preloaded into tarsel by the scripts that run it as where /proc is not
// mounted (a bare container, a chroot): every open of a path below "/proc/"
// (by fopen, open or openat, as the C and C++ libraries open files) fails
// with ENOENT. Other paths open as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

typedef FILE* (*fopen_fn)(const char*, const char*);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

static int Refused(const char* path)
{
    if (path == NULL || strncmp(path, "/proc/", 6) != 0) return 0;
    errno = ENOENT;
    return 1;
}

// The mode argument, present only where a file may be made.
#define MODE_OF(flags, last)                           \
    mode_t mode = 0;                                   \
    if ((flags) & (O_CREAT | O_TMPFILE)) {             \
        va_list arguments;                             \
        va_start(arguments, last);                     \
        mode = (mode_t)va_arg(arguments, unsigned int); \
        va_end(arguments);                             \
    }

#define FOPEN(name)                                               \
    FILE* name(const char* path, const char* how)                 \
    {                                                             \
        static fopen_fn real;                                     \
        if (!real) real = (fopen_fn)dlsym(RTLD_NEXT, #name);      \
        return Refused(path) ? NULL : real(path, how);            \
    }
FOPEN(fopen)
FOPEN(fopen64)

#define OPEN(name)                                                \
    int name(const char* path, int flags, ...)                    \
    {                                                             \
        static open_fn real;                                      \
        if (!real) real = (open_fn)dlsym(RTLD_NEXT, #name);       \
        MODE_OF(flags, flags)                                     \
        return Refused(path) ? -1 : real(path, flags, mode);      \
    }
OPEN(open)
OPEN(open64)

#define OPENAT(name)                                                    \
    int name(int folder, const char* path, int flags, ...)              \
    {                                                                   \
        static openat_fn real;                                          \
        if (!real) real = (openat_fn)dlsym(RTLD_NEXT, #name);           \
        MODE_OF(flags, flags)                                           \
        return Refused(path) ? -1 : real(folder, path, flags, mode);    \
    }
OPENAT(openat)
OPENAT(openat64)
