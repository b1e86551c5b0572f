#pragma once

// A test of what a process leaves once a signal ends it runs that process
// as a forked child, so that the test itself goes on.

#include <functional>

namespace Helvix {
namespace Testing {

// Runs body in a forked child that ends with what body returns: the
// child's exit status, or 128 + the number of the signal that ended it (as
// a shell gives it); -1 when no child could be made.
int StatusOfChild(const std::function<int()>& body);

// Raises signal in a child and gives it a few seconds to end the process (a
// runtime that delivers signals late, ThreadSanitizer's, delivers it by
// then); 2, for the child's status, when it did not.
int RaiseAndAwait(int signal);

}  // namespace Testing
}  // namespace Helvix
