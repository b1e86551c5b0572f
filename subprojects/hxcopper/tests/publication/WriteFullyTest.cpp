#include "ScratchDir.h"

#include <hxcopper/publication/WriteFully.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

using namespace Helvix::Utility;
using namespace Helvix::Testing;

namespace {

void Ignore(int) {}

// Reads `fd` to its end.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

}  // namespace

// A writer interrupted again and again by a signal whose handler does not
// restart calls (so write returns part of the bytes, or EINTR before any)
// still delivers every byte once, in order.
TEST(WriteFully, InterruptedWritesGoOnWithWhatIsLeft)
{
    struct sigaction action
    {};
    struct sigaction previous
    {};
    action.sa_handler = Ignore;  // no SA_RESTART
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::string bytes(std::size_t{4} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);

    const pthread_t writer = ::pthread_self();
    std::atomic<bool> done{false};
    std::string received;
    std::thread reader{[&] {
        char buffer[8192];
        ssize_t got = 0;
        while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            if (!done) ::pthread_kill(writer, SIGUSR1);
        }
    }};
    const int error = WriteFully(pipe[1], bytes);
    done = true;
    ::close(pipe[1]);
    reader.join();
    ::close(pipe[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(error, 0);
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

// A failing call gives its errno back (and leaves it in errno).
TEST(WriteFully, FailuresGiveTheCallsErrno)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(WriteFully(full, "bytes"), ENOSPC);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(WriteFullyAt(full, "bytes", 3), ENOSPC);
    ::close(full);

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[1]);
    EXPECT_EQ(WriteFully(pipe[1], "bytes"), EBADF);
    ::close(pipe[0]);
    // Nothing to write is done at once, whatever the descriptor.
    EXPECT_EQ(WriteFully(-1, ""), 0);
}

// WriteFullyAt writes at its offset and leaves the descriptor's own where
// it was; WriteFully then writes from there.
TEST(WriteFully, AtAnOffsetTheDescriptorsOwnStays)
{
    const ScratchDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteFullyAt(fd, "world", 6), 0);
    EXPECT_EQ(WriteFully(fd, "hello "), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(fd), "hello world");
    ::close(fd);
}
