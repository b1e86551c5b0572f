// Preloaded into tarsel by the publication scripts, so that a signal or a
// second run can reach a run while it moves its outputs into place. Every
// rename of a temporary output ("<name>.tmp.XXXXXX") first appends a line
// "<process id> <target>" to the file SLOW_RENAME_LOG names, then waits
// SLOW_RENAME_MS milliseconds; other renames, and every rename without
// SLOW_RENAME_LOG, go through at once.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*rename_fn)(const char*, const char*);

int rename(const char* from, const char* to)
{
    static rename_fn real;
    if (!real) real = (rename_fn)dlsym(RTLD_NEXT, "rename");
    const char* log = getenv("SLOW_RENAME_LOG");
    if (log && strstr(from, ".tmp.")) {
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
    return real(from, to);
}
