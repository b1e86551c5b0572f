// Preloaded into tarsel by the scripts that watch the record of a run's
// moves (appended to the run's journal, ".tarsel-run.XXXXXXXXXXXX", in each
// folder it moves into) meet a fault. With RECORD_FAULT=write every write of
// a record into a journal, and of its outcome, fails with ENOSPC, as on a
// full disk; with RECORD_FAULT=outcome only the outcome's does (written in
// place once the moves are decided). With RECORD_KILL=<n> the process ends
// by SIGKILL instead of writing its record n (counted from 1), as a crash
// between the record writes of a run into several folders would end it;
// with RECORD_SIGNAL=<n> as well, by signal n instead (6: SIGABRT, which the
// run handles).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);

static int IsJournal(int fd)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    return strstr(path, "/.tarsel-run.") != NULL;
}

static int Starts(const void* data, size_t size, const char* text)
{
    return size >= strlen(text) && memcmp(data, text, strlen(text)) == 0;
}

// Whether the write of data into fd is to fail.
static int Fails(int fd, const void* data, size_t size)
{
    const char* fault = getenv("RECORD_FAULT");
    if (!fault) return 0;
    const int record = Starts(data, size, "# tarsel:");
    const int outcome = Starts(data, size, "outcome\t");
    if (strcmp(fault, "write") == 0) return (record || outcome) && IsJournal(fd);
    if (strcmp(fault, "outcome") == 0) return outcome && IsJournal(fd);
    return 0;
}

static void Writing(int fd, const void* data, size_t size)
{
    const char* kill = getenv("RECORD_KILL");
    if (!kill || !Starts(data, size, "# tarsel:") || !IsJournal(fd)) return;
    static long made;
    const char* signal = getenv("RECORD_SIGNAL");
    if (atol(kill) == ++made) raise(signal ? atoi(signal) : SIGKILL);
}

static ssize_t Pwrite(const char* symbol, int fd, const void* data, size_t size, off_t offset)
{
    pwrite_fn real = (pwrite_fn)dlsym(RTLD_NEXT, symbol);
    if (Fails(fd, data, size)) {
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
    Writing(fd, data, size);
    if (Fails(fd, data, size)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}
