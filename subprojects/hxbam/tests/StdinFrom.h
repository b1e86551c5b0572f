#pragma once

// Standard input taken from a file for the life of the object.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace Helvix {
namespace Testing {

class StdinFrom
{
public:
    explicit StdinFrom(const std::string& path) : saved_{::dup(0)}
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    ~StdinFrom()
    {
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    StdinFrom(const StdinFrom&) = delete;
    StdinFrom& operator=(const StdinFrom&) = delete;

private:
    int saved_;
};

}  // namespace Testing
}  // namespace Helvix
