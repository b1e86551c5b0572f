/*
 * Checks the text built for a failed file operation: a prefix, the action, the path on a line of
 * its own and, for a nonzero errno value, the system's reason. FileErrorText builds that text and
 * ThrowFileError must throw a std::runtime_error that carries exactly the same.
 */
#include "ErrorText.h"

#include <hxcopper/utility/FileError.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

using namespace Helvix::Utility;
using namespace Helvix::Testing;

TEST(FileError, OneWordingForEveryFailedFileOperation)
{
    struct Case
    {
        std::string prefix;
        std::string action;
        std::string path;
        int error;
        // The word in front of the path: "folder" gives the line "  folder: /tmp/t".
        std::string label;
        std::string text;
    };
    // The expected reasons are the C library's English texts for these errno values.
    const Case cases[]{
        {"[hxbam] line reader ERROR: ", "open file", "/x/a.txt", ENOENT, "file",
         "[hxbam] line reader ERROR: could not open file:\n  file: /x/a.txt\n"
         "  reason: No such file or directory"},
        {"", "read TVI index", "a b.tvi", EISDIR, "file",
         "could not read TVI index:\n  file: a b.tvi\n  reason: Is a directory"},
        // Without an error number there is no reason to give.
        {"tarsel index ERROR: ", "write file", "o", 0, "file",
         "tarsel index ERROR: could not write file:\n  file: o"},
        {"", "create a temporary folder", "/tmp/t", EACCES, "folder",
         "could not create a temporary folder:\n  folder: /tmp/t\n  reason: Permission denied"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileErrorText(c.prefix, c.action, c.path, c.error, c.label), c.text);
        EXPECT_EQ(ErrorText<std::runtime_error>(
                      [&] { ThrowFileError(c.prefix, c.action, c.path, c.error, c.label); }),
                  c.text);
    }
    // With the label left out, the path is introduced as "file".
    EXPECT_EQ(FileErrorText("", "open file", "p", ENOENT),
              "could not open file:\n  file: p\n  reason: No such file or directory");
}
