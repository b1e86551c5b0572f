/*
 * Checks that RaiseOpenFileLimit lifts the process's soft descriptor limit to the hard one, as
 * getrlimit confirms, and that OpenFileDescriptors follows an open and a close.
 */
#include <hxcopper/system/OpenFileLimit.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

using namespace Helvix::System;

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardOne)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 64)
        GTEST_SKIP() << "no usable hard limit";
    rlimit low = saved;
    // Below the smallest hard limit accepted above, 64, so there is room to raise it.
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(RaiseOpenFileLimit(), static_cast<uint64_t>(saved.rlim_max));
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    // The limit belongs to the whole process and would carry over into later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(OpenFileLimit, OpenDescriptorsAreCounted)
{
    const std::size_t before = OpenFileDescriptors();
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OpenFileDescriptors(), before + 1);
    ::close(fd);
    EXPECT_EQ(OpenFileDescriptors(), before);
}
