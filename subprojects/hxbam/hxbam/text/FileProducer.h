#pragma once

#include <hxcopper/publication/OutputFile.h>

#include <exception>
#include <optional>
#include <string>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace BAM {

// Base of every file writer: the writer writes into a temporary file beside
// the target, created exclusively under a name of its own ("<target>.tmp."
// and six random letters), and the data reach the target name only when the
// writer finishes; when the run's publication lists the target, the
// finished file waits for its Publish instead (Utility::OutputFile does
// both). A writer that is abandoned because an exception is in flight
// removes its temporary file and leaves the target untouched, so a final
// name never holds a half-written file. The target "-" means standard
// output: nothing is renamed. An existing target that is no regular file (a
// terminal, a pipe, /dev/null) is written in place and never removed; a
// name of a descriptor the process holds (/dev/stdout, /dev/fd/N) is
// written through that descriptor, see Utility::OpenInPlace.
//
// A derived writer flushes its own buffers first and then calls Commit
// (errors thrown) or Abandon (its own writes failed). When it does neither,
// the destructor moves the file, unless it runs during stack unwinding or
// inside a handler of an exception raised after construction; a failed
// move there cannot be thrown and is logged as an ERROR record naming both
// files. A failed move leaves the complete data under the temporary name.
class FileProducer
{
public:
    // The temporary file is made by OpenOutput. `publication` (may be null)
    // is the run's, which takes the finished file over when it lists the
    // target.
    explicit FileProducer(std::string targetFilename, Utility::Publication* publication = nullptr);
    // The caller names the temporary file, makes it and answers for its
    // safety; the producer only moves it.
    FileProducer(std::string targetFilename, std::string tempFilename);
    virtual ~FileProducer();

    FileProducer(const FileProducer&) = delete;
    FileProducer& operator=(const FileProducer&) = delete;

    const std::string& TargetFilename() const { return targetFilename_; }
    const std::string& TempFilename() const { return tempFilename_; }

protected:
    // Opens the output: a new temporary file beside the target or, for a
    // special file, the target itself. Returns the descriptor to write to,
    // which the producer owns and closes, or -1 with errno set.
    int OpenOutput();

    // Closes the output and moves the temporary file onto the target; throws
    // when either fails.
    void Commit();

    // Removes the temporary file; the target stays as it was.
    void Abandon() noexcept;

    // True when destruction happens because of an exception raised after
    // this producer was created.
    bool ExceptionSinceConstruction() const noexcept;

    bool Finished() const noexcept { return finished_; }
    // The target is a special file, written where it stands.
    bool InPlace() const noexcept { return inPlace_; }

    // Logs an ERROR record, for failures found where nothing may be thrown.
    static void LogError(const std::string& message) noexcept;

    std::string targetFilename_;
    std::string tempFilename_;

private:
    Utility::Publication* publication_ = nullptr;
    std::optional<Utility::OutputFile> output_;
    int uncaughtAtConstruction_;
    std::exception_ptr handledAtConstruction_;
    bool finished_ = false;
    bool inPlace_ = false;
};

}  // namespace BAM
}  // namespace Helvix
