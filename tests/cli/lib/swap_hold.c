// Preloaded into tarsel by the script that swaps an output folder for a
// symbolic link while a run finishes a stopped one there. Armed once the run
// opens another run's journal, which may hold the record of its moves (a
// name beginning ".tarsel-run.", opened relative to a folder's descriptor
// without O_CREAT: a run makes its own journal with O_CREAT); then, once
// only, at the act SWAP_AT names:
//   record   just after that open, before any act of the finishing;
//   rename   before the first renameat relative to a folder's descriptor;
//   unlink   before the first unlinkat of a file relative to a folder's
//            descriptor, journals aside;
//   scratch  before the first open, as a folder, of a scratch folder
//            (".tarsel-XXXXXX", or with ".gone" added) relative to a
//            folder's descriptor;
// it writes "<act> <name>" into "<SWAP_UNTIL>.reached" and returns only once
// the file SWAP_UNTIL exists, so that the script (or another account) can
// swap a folder meanwhile, then lets the act go on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*unlinkat_fn)(int, const char*, int);

static int armed;
static int held;

static const char* LastPart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Holds the act once, where it is the one SWAP_AT names.
static void Hold(const char* point, const char* act, const char* name)
{
    const char* at = getenv("SWAP_AT");
    const char* hold = getenv("SWAP_UNTIL");
    if (!armed || held || !at || !hold || strcmp(at, point) != 0) return;
    held = 1;
    char reached[4200];
    snprintf(reached, sizeof reached, "%s.reached", hold);
    FILE* said = fopen(reached, "we");
    if (said) {
        fprintf(said, "%s %s\n", act, name);
        fclose(said);
    }
    struct timespec pause = {0, 10000000L};
    while (access(hold, F_OK) != 0)
        nanosleep(&pause, NULL);
}

static int IsJournal(const char* name) { return strncmp(LastPart(name), ".tarsel-run.", 12) == 0; }

static int IsScratch(const char* name)
{
    const char* last = LastPart(name);
    const size_t length = strlen(last);
    return strncmp(last, ".tarsel-", 8) == 0 &&
           (length == 14 || (length == 19 && strcmp(last + 14, ".gone") == 0));
}

static int Open(const char* symbol, int folder, const char* path, int flags, mode_t mode)
{
    const openat_fn real = (openat_fn)dlsym(RTLD_NEXT, symbol);
    if (folder != AT_FDCWD && (flags & O_DIRECTORY) && IsScratch(path))
        Hold("scratch", "openat", path);
    const int fd = real(folder, path, flags, mode);
    if (fd >= 0 && folder != AT_FDCWD && !(flags & O_CREAT) && IsJournal(path)) {
        armed = 1;
        Hold("record", "openat", path);
    }
    return fd;
}

static mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("openat64", folder, path, flags, mode);
}

// What a fortified build calls for an open without a mode.
int __openat_2(int folder, const char* path, int flags)
{
    return Open("openat", folder, path, flags, 0);
}
int __openat64_2(int folder, const char* path, int flags)
{
    return Open("openat64", folder, path, flags, 0);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static renameat_fn real;
    if (!real) real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
    if (fromFolder != AT_FDCWD) Hold("rename", "renameat", from);
    return real(fromFolder, from, toFolder, to);
}

int unlinkat(int folder, const char* path, int flags)
{
    static unlinkat_fn real;
    if (!real) real = (unlinkat_fn)dlsym(RTLD_NEXT, "unlinkat");
    if (folder != AT_FDCWD && !(flags & AT_REMOVEDIR) && !IsJournal(path))
        Hold("unlink", "unlinkat", path);
    return real(folder, path, flags);
}
