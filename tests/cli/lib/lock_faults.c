// Preloaded into tarsel by the scripts that keep an output folder's lock
// file from being locked, or change it under the run. With HOLD_FLOCK_UNTIL
// set to a file, every flock returns only once that file exists, so that a
// script can act while the run is locking (or, as the lock file is made
// and locked in one step, while it makes it). With FAIL_FLOCK set, every
// flock then fails with ENOLCK, as on a file system without locks. With
// FLOCK_NEEDS_WRITE set, an exclusive flock on a descriptor open for
// reading only fails with EBADF, as on NFS, where flock is a byte-range
// lock. With FLOCK_STALE set, a blocking flock that returns on a file with
// no name left (removed by the run that held it) fails with ESTALE, as NFS
// fails a wait on a file removed on the server. With SWAP_LOCK_FILE set to
// a FIFO, the first open of an existing lock file (a name ending in
// "/.tarsel.lock", not created) first moves the FIFO onto that name, and
// an open of the FIFO for writing makes "<SWAP_LOCK_FILE>.opened". With
// HOLD_MKDIR set to a folder's name, making that folder (a trailing "/"
// aside) returns only once the file HOLD_MKDIR_UNTIL names exists, so that
// a script can lock the folder before the run goes on. With HOLD_LOCK_FLOCK
// set to n and HOLD_LOCK_UNTIL to a file, the n-th exclusive flock of a
// lock file (counted from 1) first makes "<HOLD_LOCK_UNTIL>.reached" and
// returns only once HOLD_LOCK_UNTIL exists, so that a script can stop or
// kill a run that has written its outputs' temporaries and not yet
// published them. With HOLD_REGISTRY_UNTIL set to a file, the first flock
// without waiting on a run registry (a name with "/.tarsel-run.": a run
// trying whether the run that made it has ended) first makes
// "<HOLD_REGISTRY_UNTIL>.reached" and returns only once that file exists.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*open_fn)(const char*, int, ...);
typedef int (*flock_fn)(int, int);

static int is_lock_file(const char* path);

static void wait_for(const char* file)
{
    struct timespec pause = {0, 10000000L};
    while (access(file, F_OK) != 0)
        nanosleep(&pause, NULL);
}

int flock(int fd, int operation)
{
    static flock_fn real;
    if (!real) real = (flock_fn)dlsym(RTLD_NEXT, "flock");
    const char* hold = getenv("HOLD_FLOCK_UNTIL");
    if (hold) wait_for(hold);
    const char* nth = getenv("HOLD_LOCK_FLOCK");
    const char* until = getenv("HOLD_LOCK_UNTIL");
    if (nth && until && (operation & LOCK_EX)) {
        static int counted;
        char self[64];
        char target[4096];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(self, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (is_lock_file(target) && ++counted == atoi(nth)) {
                char reached[4200];
                snprintf(reached, sizeof reached, "%s.reached", until);
                close(open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                wait_for(until);
            }
        }
    }
    const char* registry = getenv("HOLD_REGISTRY_UNTIL");
    static int registryHeld;
    if (registry && !registryHeld && (operation & LOCK_NB)) {
        char self[64];
        char target[4096];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(self, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (strstr(target, "/.tarsel-run.")) {
                registryHeld = 1;
                char reached[4200];
                snprintf(reached, sizeof reached, "%s.reached", registry);
                close(open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                wait_for(registry);
            }
        }
    }
    if (getenv("FAIL_FLOCK")) {
        errno = ENOLCK;
        return -1;
    }
    if (getenv("FLOCK_NEEDS_WRITE") && (operation & LOCK_EX) &&
        (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    const int locked = real(fd, operation);
    struct stat status;
    if (locked == 0 && getenv("FLOCK_STALE") && (operation & LOCK_EX) && !(operation & LOCK_NB) &&
        fstat(fd, &status) == 0 && status.st_nlink == 0) {
        real(fd, LOCK_UN);
        errno = ESTALE;
        return -1;
    }
    return locked;
}

// The FIFO of SWAP_LOCK_FILE, once moved onto the lock file's name.
static dev_t swapped_device;
static ino_t swapped_inode;
static int swapped;

static int is_lock_file(const char* path)
{
    static const char name[] = "/.tarsel.lock";
    const size_t length = strlen(path);
    return length >= sizeof name - 1 && strcmp(path + length - (sizeof name - 1), name) == 0;
}

static void swap_before(const char* path, int flags)
{
    const char* fifo = getenv("SWAP_LOCK_FILE");
    if (!fifo || swapped || (flags & O_CREAT) || !is_lock_file(path)) return;
    struct stat status;
    if (stat(fifo, &status) != 0 || rename(fifo, path) != 0) return;
    swapped_device = status.st_dev;
    swapped_inode = status.st_ino;
    swapped = 1;
}

static void note_opened(int fd, int flags)
{
    struct stat status;
    if (!swapped || fd < 0 || (flags & O_PATH) || (flags & O_ACCMODE) == O_RDONLY ||
        fstat(fd, &status) != 0 || status.st_dev != swapped_device ||
        status.st_ino != swapped_inode) {
        return;
    }
    char marker[4096];
    snprintf(marker, sizeof marker, "%s.opened", getenv("SWAP_LOCK_FILE"));
    const int made = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
}

static int open_as(const char* name, const char* path, int flags, mode_t mode)
{
    const int saved = errno;
    swap_before(path, flags);
    errno = saved;
    const open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
    const int fd = real(path, flags, mode);
    const int error = errno;
    note_opened(fd, flags);
    errno = error;
    return fd;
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
    if (made == 0 && held && until && same_folder(path, held)) wait_for(until);
    errno = error;
    return made;
}
