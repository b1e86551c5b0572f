#pragma once

#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <string>

namespace Helvix {
namespace Testing {

// BGZF blocks, written by htslib itself, under whatever name is given.
inline void WriteBgzf(const std::string& filename, const std::string& content)
{
    BGZF* out = bgzf_open(filename.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bgzf_write(out, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ASSERT_EQ(bgzf_close(out), 0);
}

}  // namespace Testing
}  // namespace Helvix
