/*
 * Forks a child and folds its wait status into one number.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Helvix {
namespace Testing {

int StatusOfChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    // _exit skips the atexit handlers and unflushed stdio buffers copied from the parent, which
    // would otherwise run twice.
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RaiseAndAwait(int signal)
{
    ::raise(signal);
    for (int i = 0; i < 500; ++i) {
        ::usleep(10000);
    }
    return 2;
}

}  // namespace Testing
}  // namespace Helvix
