/*
 * Writes to a temporary name and renames it at the end. done_ marks the temporary file as dealt
 * with, by success or by Fail(), so that the destructor leaves it alone.
 */
#include "io/OutputFile.h"

#include "io/GffRecord.h"

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace Transcript {

OutputFile::OutputFile(std::filesystem::path path, std::string what)
    : path_{std::move(path)}, what_{std::move(what)}
{
    tempPath_ = path_;
    // Appended to the whole name, so out.gff gives out.gff.tmp in the same folder, where a rename
    // need not cross file systems.
    tempPath_ += ".tmp";
    errno = 0;
    out_.open(tempPath_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out_) {
        Fail("could not open file for writing");
    }
}

OutputFile::~OutputFile()
{
    if (done_) {
        return;
    }
    // The second test covers destruction inside a catch block, where no exception counts as
    // uncaught any more.
    if (std::uncaught_exceptions() == 0 && !std::current_exception()) {
        try {
            Commit();
            return;
        } catch (...) {
            // Destructors cannot report; callers that care call Commit().
        }
    }
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(tempPath_, ignored);
}

void OutputFile::Check()
{
    if (!out_) {
        Fail("could not write to file");
    }
}

void OutputFile::Commit()
{
    if (done_) {
        return;
    }
    errno = 0;
    out_.flush();
    Check();
    out_.close();
    if (out_.fail()) {
        Fail("could not close file");
    }
    std::error_code error;
    std::filesystem::rename(tempPath_, path_, error);
    if (error) {
        // The rename reports through its error code, while Fail() takes its reason from errno.
        errno = error.value();
        Fail("could not move temporary file onto");
    }
    done_ = true;
}

void OutputFile::Fail(const std::string& action)
{
    // Taken first, because closing and removing may change errno.
    const std::string reason = ErrnoText();
    done_ = true;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(tempPath_, ignored);
    throw std::runtime_error{"tarsel " + what_ + " ERROR: " + action + ":\n  file: " +
                             path_.string() + "\n  reason: " + reason};
}

}  // namespace Transcript
}  // namespace Helvix
