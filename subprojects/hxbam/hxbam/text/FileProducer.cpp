/*
 * Brings a writer's output to its target name, or takes it away again when the writing failed.
 * OpenOutput gets the descriptor from an OutputFile, which then also does the closing, moving and
 * removing; without one, a temporary file named by the caller is moved or removed here. Commit and
 * Abandon share one flag, so the first of them to run decides and the destructor acts only when
 * neither did.
 */
#include <hxbam/text/FileProducer.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

constexpr const char* kPrefix = "[hxbam] temp file producer ERROR: ";

bool IsStandardOutput(const std::string& name) { return name == "-"; }

}  // namespace

FileProducer::FileProducer(std::string targetFilename, std::string tempFilename)
    : targetFilename_{std::move(targetFilename)}
    , tempFilename_{std::move(tempFilename)}
    , uncaughtAtConstruction_{std::uncaught_exceptions()}
    , handledAtConstruction_{std::current_exception()}
{
    if (targetFilename_.empty()) {
        throw std::runtime_error{std::string{kPrefix} + "cannot write to file with empty filename"};
    }
    // With "-" as the temporary name too, Commit and Abandon both see that there is nothing to
    // move or remove.
    if (IsStandardOutput(targetFilename_)) tempFilename_.assign(1, '-');
}

FileProducer::FileProducer(std::string targetFilename, Utility::Publication* publication)
    : FileProducer{std::move(targetFilename), std::string{}}
{
    publication_ = publication;
}

int FileProducer::OpenOutput()
{
    std::optional<Utility::OutputFile> opened =
        Utility::OutputFile::TryOpen(targetFilename_, publication_, kPrefix);
    if (!opened) return -1;
    output_.emplace(std::move(*opened));
    inPlace_ = output_->InPlace();
    // From here on TempFilename() tells the name OutputFile really writes to.
    tempFilename_ = output_->Written();
    return output_->Descriptor();
}

// The derived writer is already destroyed when this runs, so whatever it left in its own buffers
// can no longer reach the file.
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
    try {
        Commit();
    } catch (const std::exception& e) {
        LogError(e.what());
    }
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
    // Set before the work: when the move below throws, the destructor finds the producer finished,
    // and neither tries again nor removes the data.
    finished_ = true;
    if (output_) {
        output_->Commit();
        return;
    }
    // A temporary file the caller made and named.
    if (IsStandardOutput(tempFilename_) || tempFilename_.empty()) return;
    if (!Utility::MoveIntoPlace(tempFilename_, targetFilename_, publication_)) {
        std::ostringstream msg;
        msg << kPrefix << "could not move temporary file onto target:\n"
            << "  temporary file: " << Utility::VisibleText(tempFilename_) << '\n'
            << "  target file: " << Utility::VisibleText(targetFilename_);
        MaybePrintErrnoReason(msg);
        throw std::runtime_error{msg.str()};
    }
}

void FileProducer::Abandon() noexcept
{
    if (finished_) return;
    finished_ = true;
    if (output_) {
        output_->Abandon();
    } else if (!IsStandardOutput(tempFilename_) && !tempFilename_.empty()) {
        Utility::RemoveTemporary(tempFilename_);
    }
}

bool FileProducer::ExceptionSinceConstruction() const noexcept
{
    // Compared with the count at construction, not with zero: a producer created while one
    // exception already unwinds starts at 1, and only a count of 2 or more means trouble of its
    // own.
    if (std::uncaught_exceptions() > uncaughtAtConstruction_) return true;
    // Inside a catch block the uncaught count has dropped again, so the handled exception is
    // compared as well; one already being handled at construction does not count.
    const std::exception_ptr handled = std::current_exception();
    return handled && handled != handledAtConstruction_;
}

}  // namespace BAM
}  // namespace Helvix
