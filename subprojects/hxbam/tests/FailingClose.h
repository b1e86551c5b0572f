#pragma once

// A close(2) that fails, for the life of the object: every descriptor this
// process closes whose file's path starts with the given prefix is closed
// and then reported as failed with EIO, as a network file system reports a
// write-back it could not finish. Only the system call as libraries reach
// it through the dynamic linker is replaced (this suite defines close), so
// htslib's closes see the failure; glibc's own, inside fclose, do not.
//
// One at a time; the prefix is read by whichever thread closes.

#include <string>

namespace Helvix {
namespace Testing {

class FailingClose
{
public:
    explicit FailingClose(std::string pathPrefix);
    ~FailingClose();

    FailingClose(const FailingClose&) = delete;
    FailingClose& operator=(const FailingClose&) = delete;

    // How many closes failed so far.
    int Failures() const;

private:
    std::string prefix_;
};

}  // namespace Testing
}  // namespace Helvix
