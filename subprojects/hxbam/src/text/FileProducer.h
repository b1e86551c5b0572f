#pragma once

#include <exception>
#include <fstream>
#include <string>

namespace Helvix {
namespace BAM {

// Base of every file writer: the writer writes into a temporary file beside
// the target, created exclusively under a name of its own ("<target>.tmp."
// and six random letters, see Utility::OpenTemporaryBeside), and the data
// reach the target name only when the writer finishes; while a
// Utility::Publication lists the target, the finished file waits for the
// run's Publish instead. A writer that
// is abandoned because an exception is in flight removes its temporary file
// and leaves the target untouched, so a final name never holds a half-written
// file. The target "-" means standard output: nothing is renamed. An
// existing target that is no regular file (a terminal, a pipe, /dev/null)
// is written in place and never removed; a name of a descriptor the process
// holds (/dev/stdout, /dev/fd/N) is written through that descriptor, see
// Utility::OpenInPlace.
//
// A derived writer closes its own file first and then calls Commit (explicit
// close, errors thrown) or Abandon (its own close failed). When it does
// neither, the destructor moves the file, unless it runs during stack
// unwinding or inside a handler of an exception raised after construction;
// a failed move there cannot be thrown and is logged as an ERROR record
// naming both files.
class FileProducer
{
public:
    // The temporary file is made by OpenOutput.
    explicit FileProducer(std::string targetFilename);
    // The caller names the temporary file (and answers for its safety).
    FileProducer(std::string targetFilename, std::string tempFilename);
    virtual ~FileProducer();

    FileProducer(const FileProducer&) = delete;
    FileProducer& operator=(const FileProducer&) = delete;

    const std::string& TargetFilename() const { return targetFilename_; }
    const std::string& TempFilename() const { return tempFilename_; }

protected:
    // Opens out on the temporary file (created now, unless the caller named
    // it) or, for a special file, on the target itself. False with errno set
    // when that fails.
    bool OpenOutput(std::ofstream& out);

    // Moves the temporary file onto the target; throws when that fails (the
    // data then stay under the temporary name, the target as it was).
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
    // The text of a failed move, with the reason errno gives.
    std::string MoveError() const;

    int uncaughtAtConstruction_;
    std::exception_ptr handledAtConstruction_;
    bool finished_ = false;
    bool inPlace_ = false;
};

}  // namespace BAM
}  // namespace Helvix
