/*
 * Wraps close(2) for the whole process: the wrapper looks up the descriptor's path, calls the next
 * close, and turns a success into EIO when the path starts with the armed prefix. A FailingClose
 * object fills in the prefix globals and then sets armed, while the wrapper loads armed first and
 * touches the prefix after it. The failure count restarts with each object.
 */
#include "FailingClose.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The armed prefix, published to every thread by the release store of
// `armed`; both written only while no failing close can run.
const char* armedPrefix = nullptr;
std::size_t armedLength = 0;
std::atomic<bool> armed{false};
std::atomic<int> failures{0};

bool PathStartsWithArmedPrefix(int fd)
{
    std::array<char, 64> link{};
    std::array<char, 4096> target{};
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (name.size() >= link.size()) return false;
    std::memcpy(link.data(), name.c_str(), name.size() + 1);
    const ssize_t length = ::readlink(link.data(), target.data(), target.size());
    return length >= 0 && static_cast<std::size_t>(length) >= armedLength &&
           std::memcmp(target.data(), armedPrefix, armedLength) == 0;
}

using CloseFunction = int (*)(int);

CloseFunction NextClose()
{
    static const CloseFunction next = reinterpret_cast<CloseFunction>(::dlsym(RTLD_NEXT, "close"));
    return next;
}

}  // namespace

// Every library this executable loads reaches close(2) through this one.
extern "C" int close(int fd)
{
    // The path is read before the descriptor is closed, since its /proc entry is gone afterwards.
    const bool fail = armed.load(std::memory_order_acquire) && PathStartsWithArmedPrefix(fd);
    const int result = NextClose()(fd);
    // A close that truly failed keeps its own errno and is not counted.
    if (!fail || result != 0) return result;
    failures.fetch_add(1);
    errno = EIO;
    return -1;
}

namespace Helvix {
namespace Testing {

FailingClose::FailingClose(std::string pathPrefix) : prefix_{std::move(pathPrefix)}
{
    if (armed.load()) throw std::logic_error{"FailingClose: one at a time"};
    if (NextClose() == nullptr) throw std::runtime_error{"FailingClose: no close(2) to call"};
    // Points into prefix_, so it is good only while this object lives.
    armedPrefix = prefix_.c_str();
    armedLength = prefix_.size();
    failures.store(0);
    armed.store(true, std::memory_order_release);
}

FailingClose::~FailingClose() { armed.store(false, std::memory_order_release); }

int FailingClose::Failures() const { return failures.load(); }

}  // namespace Testing
}  // namespace Helvix
