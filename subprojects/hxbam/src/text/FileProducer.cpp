/*
 * Settles at construction where the output goes: a temporary file, standard output or a special
 * file written in place. Commit, Abandon and the destructor are the three ways to finish, and
 * finished_ lets the first of them win. Each touches the file system only when a real temporary
 * file exists.
 */
#include <hxbam/text/FileProducer.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/FileTargets.h>
#include <hxcopper/utility/Publication.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

bool IsStandardOutput(const std::string& name) { return name == "-"; }

}  // namespace

FileProducer::FileProducer(std::string targetFilename, std::string tempFilename)
    : targetFilename_{std::move(targetFilename)}
    , tempFilename_{std::move(tempFilename)}
    , uncaughtAtConstruction_{std::uncaught_exceptions()}
    , handledAtConstruction_{std::current_exception()}
{
    if (targetFilename_.empty()) {
        throw std::runtime_error{
            "[hxbam] temp file producer ERROR: cannot write to file with empty filename"};
    }
    if (IsStandardOutput(targetFilename_)) {
        tempFilename_.assign(1, '-');
    } else if (Utility::IsSpecialFile(targetFilename_)) {
        // A terminal, pipe or device is written in place: a file moved onto
        // it would replace it.
        tempFilename_ = targetFilename_;
        // Marks that temporary and target are one name, so finishing must neither move nor remove
        // it.
        inPlace_ = true;
    }
}

FileProducer::FileProducer(std::string targetFilename) : FileProducer{targetFilename, {}} {}

bool FileProducer::OpenOutput(std::ofstream& out)
{
    errno = 0;
    if (!tempFilename_.empty()) {
        out.open(tempFilename_, std::ios::out | std::ios::binary | std::ios::trunc);
        return static_cast<bool>(out);
    }
    // A failed creation leaves the name empty, which later tells the finishing methods that there
    // is nothing to move or remove.
    tempFilename_ = Utility::OpenTemporaryBeside(targetFilename_, out);
    return !tempFilename_.empty();
}

FileProducer::~FileProducer()
{
    if (finished_) return;
    if (ExceptionSinceConstruction()) {
        Abandon();
        return;
    }
    // Fallback for writers that were never closed explicitly: a failed move
    // cannot be thrown from here, so it is logged; the data stay under the
    // temporary name.
    finished_ = true;
    if (IsStandardOutput(tempFilename_) || inPlace_ || tempFilename_.empty()) return;
    if (!Utility::MoveIntoPlace(tempFilename_, targetFilename_)) LogError(MoveError());
}

std::string FileProducer::MoveError() const
{
    std::ostringstream msg;
    msg << "[hxbam] temp file producer ERROR: could not move temporary file onto target:\n"
        << "  temporary file: " << tempFilename_ << '\n'
        << "  target file: " << targetFilename_;
    MaybePrintErrnoReason(msg);
    return msg.str();
}

void FileProducer::LogError(const std::string& message) noexcept
{
    // Logging may allocate; a destructor must not throw for it.
    try {
        HX_LOG_ERROR << message;
    } catch (...) {}
}

void FileProducer::Commit()
{
    if (finished_) return;
    // Set before the move: when that throws, the destructor returns at once instead of trying
    // again and logging the same failure.
    finished_ = true;
    if (IsStandardOutput(tempFilename_) || inPlace_ || tempFilename_.empty()) return;
    if (!Utility::MoveIntoPlace(tempFilename_, targetFilename_))
        throw std::runtime_error{MoveError()};
}

void FileProducer::Abandon() noexcept
{
    if (finished_) return;
    finished_ = true;
    if (IsStandardOutput(tempFilename_) || inPlace_ || tempFilename_.empty()) return;
    // Removing the file may change errno, and the caller may still need the reason its own close
    // failed.
    const int error = errno;
    Utility::RemoveTemporary(tempFilename_);
    errno = error;
}

bool FileProducer::ExceptionSinceConstruction() const noexcept
{
    // Compared with the count at construction, so a producer made and finished by cleanup code
    // during an unwinding still commits: 1 is not above 1, while a new exception makes it 2.
    if (std::uncaught_exceptions() > uncaughtAtConstruction_) return true;
    const std::exception_ptr handled = std::current_exception();
    // Inside a handler the uncaught count has dropped again, so the handled exception is compared
    // too; one already being handled at construction does not count.
    return handled && handled != handledAtConstruction_;
}

}  // namespace BAM
}  // namespace Helvix
