/*
 * Checks how a text writer puts its lines on disk: they go to a temporary file beside the target,
 * which replaces the target only once the writer has finished, through Close() or its destructor.
 * Most cases make one step fail and look at three things: what the target holds, whether a
 * temporary file is left, and the exact text thrown or logged. A size limit on files stands in for
 * a full disk, and the order in which limit and writer are declared decides which of them is gone
 * first. Standard output and pipes are covered as targets written without a temporary file.
 */
#include "Commands.h"
#include "ErrorText.h"
#include "FileSizeLimit.h"
#include "ScratchDir.h"

#include <hxbam/csv/CsvWriter.h>
#include <hxbam/text/FileProducer.h>
#include <hxbam/text/TextFileReader.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/logging/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// Points standard output at another file for the life of the object.
class RedirectStdout
{
public:
    explicit RedirectStdout(const std::string& path)
    {
        // Text still buffered in std::cout belongs to the old output, so it has to leave before
        // descriptor 1 is pointed elsewhere.
        std::cout.flush();
        // dup2 below closes what descriptor 1 referred to; this duplicate is the only way back to
        // it in the destructor.
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~RedirectStdout()
    {
        // A flush on a stream in a failed state writes nothing, so the state is cleared first. The
        // flush runs while descriptor 1 still points at the other file, so leftovers do not spill
        // into the restored output. It may fail itself, and the second clear keeps that failure
        // from silencing later output.
        std::cout.clear();
        std::cout.flush();
        std::cout.clear();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    // Owned descriptor for the original standard output, closed once it has been put back.
    int saved_;
};

// The temporary files beside target: "<target>.tmp." and six random letters.
std::vector<std::string> TemporariesOf(const std::string& target)
{
    // The target needs a folder part that exists: for a bare name parent_path() is empty and the
    // directory iterator throws.
    const fs::path path{target};
    const std::string prefix = path.filename().string() + ".tmp.";
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator{path.parent_path()}) {
        const std::string name = entry.path().filename().string();
        // The exact length keeps out longer names that share the prefix. For "out.txt" the prefix
        // "out.txt.tmp." has 12 characters, so only names of 18 match.
        if (name.starts_with(prefix) && name.size() == prefix.size() + 6)
            found.push_back(entry.path().string());
    }
    return found;
}

bool HasTemporary(const std::string& target) { return !TemporariesOf(target).empty(); }

// The text with the random part of every temporary name dropped.
std::string Unsuffixed(const std::string& text)
{
    // Turns "out.txt.tmp.AbCdEf" into "out.txt.tmp", so that whole messages can be compared
    // although the suffix differs on each run. Static, so the pattern is compiled once.
    static const std::regex suffix{R"(\.tmp\.[A-Za-z0-9]{6})"};
    return std::regex_replace(text, suffix, ".tmp");
}

}  // namespace

TEST(TextFileWriter, PlainAndGzipGoThroughTheTemporaryName)
{
    ScratchDir dir;
    // The mixed spellings of the ending show that gzip is chosen without regard to case.
    for (const std::string name : {"out.txt", "out.txt.GZ", "out.txt.gz", "out.txt.Gz"}) {
        SCOPED_TRACE(name);
        const std::string target = dir / name;
        {
            TextFileWriter writer{target};
            writer.Write("a");
            // An empty string is still a line: it adds a bare newline, seen as the blank line in
            // the plain file's expected bytes.
            writer.Write("");
            writer.Write(std::string{"b"});
            EXPECT_TRUE(HasTemporary(target));
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_FALSE(HasTemporary(target));
        const std::string bytes = ReadFile(target);
        if (name == "out.txt") {
            EXPECT_EQ(bytes, "a\n\nb\n");
        } else {
            ASSERT_GE(bytes.size(), 2u);
            // 0x1f 0x8b are the two bytes a gzip stream starts with; the cast is needed because a
            // signed char would make 0x8b negative.
            EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
            EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
            // The blank line is missing from the expected list because ReadAllLines leaves it out,
            // so only the plain branch can show that it was written.
            EXPECT_EQ(TextFileReader::ReadAllLines(target), (std::vector<std::string>{"a", "b"}));
        }
    }
}

// A caller that knows what it writes says so, whatever the name ends in.
TEST(TextFileWriter, CompressionChosenByTheCallerOverridesTheName)
{
    ScratchDir dir;
    const std::string plainGz = dir / "plain.gz";
    {
        TextFileWriter writer{plainGz, TextFileWriter::Compression::PLAIN};
        writer.Write("a");
        writer.Close();
    }
    EXPECT_EQ(ReadFile(plainGz), "a\n");
    const std::string zipped = dir / "zipped.txt";
    {
        TextFileWriter writer{zipped, TextFileWriter::Compression::GZIP};
        writer.Write("a");
        writer.Close();
    }
    EXPECT_EQ(ReadFile(zipped).substr(0, 2), "\x1f\x8b");
    // The name ends in .txt, so this passes only if the reader detects gzip from the content and
    // not from the name.
    EXPECT_EQ(TextFileReader::ReadAllLines(zipped), (std::vector<std::string>{"a"}));
}

TEST(TextFileWriter, GzipOutputIsOneStreamThatGzipReads)
{
    if (std::system("gzip --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gzip not found";
    ScratchDir dir;
    const std::string target = dir / "big.txt.gz";
    std::string expected;
    {
        TextFileWriter writer{target};
        for (int i = 0; i < 100000; ++i) {
            // The largest product is 99999 * 7919 = 791892081, which fits a 32-bit int.
            const std::string line = "line " + std::to_string(i * 7919);
            writer.Write(line);
            expected += line + "\n";
        }
        writer.Close();
    }
    // An outside decompressor is the judge here, so a mistake shared by this library's writer and
    // reader cannot hide. The quotes keep the path one shell word.
    EXPECT_EQ(RunCommand("gzip -dc '" + target + "'"), expected);
}

TEST(TextFileWriter, CloseMovesTheFileAndLaterWritesFail)
{
    ScratchDir dir;
    TextFileWriter writer{dir / "out.txt"};
    writer.Write("line");
    writer.Close();
    EXPECT_EQ(ReadFile(dir / "out.txt"), "line\n");
    EXPECT_THROW(writer.Write("more"), std::runtime_error);
    // Closing again after a successful Close() does nothing; after a failed write it throws, as
    // the full disk test expects.
    writer.Close();
}

TEST(TextFileWriter, MovedFromWriterRenamesNothing)
{
    ScratchDir dir;
    std::unique_ptr<TextFileWriter> moved;
    {
        TextFileWriter writer{dir / "a.txt"};
        writer.Write("first");
        // The source writer is destroyed at the end of this block. It no longer owns the temporary
        // file, so its destructor must not move the half-written text onto a.txt.
        moved = std::make_unique<TextFileWriter>(std::move(writer));
    }
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    moved->Write("second");

    // Assigning over a writer finishes the file it held.
    TextFileWriter other{dir / "b.txt"};
    other.Write("b");
    // The writer for b.txt is finished before the new file is taken over, so b.txt is complete
    // without a Close() of its own. From here on, other holds the temporary file of a.txt.
    other = std::move(*moved);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "b\n");
    // Destroys a writer moved from for the second time around, now by assignment; a.txt must still
    // wait for other.
    moved.reset();
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    other.Close();
    EXPECT_EQ(ReadFile(dir / "a.txt"), "first\nsecond\n");
}

TEST(TextFileWriter, UnwindingLeavesTheTargetAsItWasAndRemovesTheTemporaryFile)
{
    ScratchDir dir;
    const std::string target = dir / "out.txt";
    WriteFile(target, "old\n");
    for (const std::string& name : {target, target + ".gz"}) {
        SCOPED_TRACE(name);
        if (name != target) WriteFile(name, "old\n");
        try {
            TextFileWriter writer{name};
            writer.Write("half");
            // Thrown while the writer is in scope, so its destructor runs during unwinding and has
            // to drop the file where a normal end of scope would finish it.
            throw std::runtime_error{"failed run"};
        } catch (const std::runtime_error&) {}
        EXPECT_EQ(ReadFile(name), "old\n");
        EXPECT_FALSE(HasTemporary(name));
    }
}

TEST(TextFileWriter, DestroyedInsideAHandlerDoesNotReplaceTheTarget)
{
    ScratchDir dir;
    const std::string target = dir / "out.txt";
    auto writer = std::make_unique<TextFileWriter>(target);
    writer->Write("half");
    try {
        throw std::runtime_error{"failed run"};
    } catch (const std::runtime_error&) {
        // Unwinding is already over here and std::uncaught_exceptions() is back to 0, so that
        // count alone would not show the failure. The writer was made before the exception, and it
        // has to notice that one is now being handled.
        writer.reset();
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(HasTemporary(target));
}

TEST(TextFileWriter, WriterMadeInsideAHandlerStillFinishes)
{
    ScratchDir dir;
    try {
        throw std::runtime_error{"reported"};
    } catch (const std::runtime_error& e) {
        // The counterpart of the test above: the exception was already being handled when this
        // writer was made, so it says nothing about the writer's own work and must not make it
        // drop the file.
        TextFileWriter report{dir / "report.txt"};
        report.Write(e.what());
    }
    EXPECT_EQ(ReadFile(dir / "report.txt"), "reported\n");
}

TEST(TextFileWriter, FullDiskFailsLoudlyAndKeepsTheOldTarget)
{
    ScratchDir dir;
    // Random letters, so that the gzip output outgrows the limit as soon as
    // the first block is compressed and the failure shows in Write.
    std::mt19937 random{1};
    std::string text(1000, 'x');
    for (const std::string name : {"out.txt", "out.txt.gz"}) {
        SCOPED_TRACE(name);
        const std::string target = dir / name;
        WriteFile(target, "old\n");
        {
            TextFileWriter writer{target};
            // Declared after the writer, so the limit is lifted before the writer is destroyed.
            // The loop would write 2000 * 1001 bytes, and random letters carry about 4.7 bits
            // each, so even compressed the text comes to over a megabyte, far past 4096 bytes.
            FileSizeLimit limit{4096};
            EXPECT_EQ(Unsuffixed(ErrorText<std::runtime_error>([&] {
                          for (int i = 0; i < 2000; ++i) {
                              for (auto& c : text)
                                  c = static_cast<char>('a' + random() % 26);
                              writer.Write(text);
                          }
                      })),
                      "[hxbam] text file writer ERROR: could not write to file:\n  file: " +
                          target + ".tmp\n  reason: File too large\n  target file: " + target);
            // Closing after a failed write reports the failure again.
            EXPECT_THROW(writer.Close(), std::runtime_error);
        }
        // The writer was destroyed after two reported failures, and neither that nor the failed
        // Close() may touch the old file.
        EXPECT_EQ(ReadFile(target), "old\n");
        EXPECT_FALSE(HasTemporary(target));
    }
}

TEST(TextFileWriter, FullDiskAtTheFinalFlushFailsClose)
{
    ScratchDir dir;
    const std::string target = dir / "out.txt";
    TextFileWriter writer{target};
    // The line is 42 bytes and a newline, over the limit of 10 but held in the buffer, so Write
    // succeeds and the failure first shows when Close() flushes.
    FileSizeLimit limit{10};
    writer.Write("more than ten bytes, but within the buffer");
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { writer.Close(); }),
              "[hxbam] text file writer ERROR: could not close file:\n"
              "  file: " +
                  target + "\n  reason: File too large");
    // Checked while the writer is still alive: the failed Close() has itself removed the temporary
    // file.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(HasTemporary(target));
}

// Runs body with a logger of ERROR records installed and returns the log.
template <typename Body>
std::string LoggedErrors(Body body)
{
    using namespace Helvix::Logging;
    std::ostringstream log;
    {
        // LEVEL puts the record's level ahead of the message, with a space between, which is why
        // the expected logs begin with "ERROR ". The inner block ends the logger before the log is
        // read.
        Logger logger{log, LogConfig{LogLevel::ERROR, "", " ", LEVEL}};
        Logger::Current(&logger);
        body();
    }
    return log.str();
}

// A writer nobody closed cannot throw from its destructor; when finishing
// fails there, the file is dropped and the log names it.
TEST(TextFileWriter, DestructionAfterAFailedFlushKeepsTheTargetAndLogsTheFile)
{
    ScratchDir dir;
    for (const std::string name : {"out.txt", "out.txt.gz"}) {
        SCOPED_TRACE(name);
        const std::string target = dir / name;
        WriteFile(target, "old\n");
        const std::string log = LoggedErrors([&] {
            // Declared before the writer, so it outlives it and the flush in the destructor still
            // meets the limit. The other order would let the file finish normally.
            FileSizeLimit limit{10};
            TextFileWriter writer{target};
            writer.Write("more than ten bytes, but within the buffer");
        });
        EXPECT_EQ(Unsuffixed(log),
                  "ERROR [hxbam] text file writer ERROR: could not finish file, it was not "
                  "written:\n  file: " +
                      target + "\n  reason: File too large\n");
        EXPECT_EQ(ReadFile(target), "old\n");
        EXPECT_FALSE(HasTemporary(target));
    }
}

TEST(TextFileWriter, DestructionAfterAFailedMoveLogsBothNamesAndKeepsTheData)
{
    ScratchDir dir;
    const std::string target = dir / "taken";
    // A plain file cannot be renamed onto a directory, so writing and flushing succeed and only
    // the last step fails.
    fs::create_directories(target + "/inside");
    const std::string log = LoggedErrors([&] {
        TextFileWriter writer{target};
        writer.Write("data");
    });
    EXPECT_EQ(Unsuffixed(log),
              "ERROR [hxbam] temp file producer ERROR: could not move temporary file onto "
              "target:\n  temporary file: " +
                  target + ".tmp\n  target file: " + target + "\n  reason: Is a directory\n");
    // Unlike after a failed flush, the temporary file holds the complete text, so it is kept and
    // the log gives its name for recovery. at(0) throws if there is none, failing the test.
    EXPECT_EQ(ReadFile(TemporariesOf(target).at(0)), "data\n");
}

// CsvWriter finishes through the same writer: Close() throws what the
// destructor can only log.
TEST(TextFileWriter, CsvWriterClosesLoudlyOrLogsWhenDestroyed)
{
    ScratchDir dir;
    const std::string target = dir / "t.tsv";
    const std::string closeError =
        "[hxbam] text file writer ERROR: could not close file:\n"
        "  file: " +
        target + "\n  reason: File too large";
    std::string error;
    const std::string quiet = LoggedErrors([&] {
        FileSizeLimit limit{10};
        Helvix::CSV::CsvWriter writer{target, {"name", "value"}, '\t'};
        // The name field alone is 18 bytes, past the limit of 10, but the row stays buffered until
        // the writer finishes.
        writer.Write({{"name", "a long enough name"}, {"value", "1"}});
        error = ErrorText<std::runtime_error>([&] { writer.Close(); });
    });
    EXPECT_EQ(error, closeError);
    // The writer is destroyed within the logged body after its Close() has thrown; the failure was
    // told once and must not be logged again.
    EXPECT_EQ(quiet, "");
    const std::string logged = LoggedErrors([&] {
        FileSizeLimit limit{10};
        Helvix::CSV::CsvWriter writer{target, {"name", "value"}, '\t'};
        writer.Write({{"name", "a long enough name"}, {"value", "1"}});
    });
    EXPECT_EQ(logged,
              "ERROR [hxbam] text file writer ERROR: could not finish file, it was not "
              "written:\n  file: " +
                  target + "\n  reason: File too large\n");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(HasTemporary(target));
}

TEST(TextFileWriter, FailedMoveIsReportedAndKeepsTheData)
{
    ScratchDir dir;
    const std::string target = dir / "taken";
    fs::create_directories(target + "/inside");
    TextFileWriter writer{target};
    writer.Write("data");
    EXPECT_EQ(Unsuffixed(ErrorText<std::runtime_error>([&] { writer.Close(); })),
              "[hxbam] temp file producer ERROR: could not move temporary file onto target:\n"
              "  temporary file: " +
                  target + ".tmp\n  target file: " + target + "\n  reason: Is a directory");
    EXPECT_TRUE(fs::is_directory(target));
    // Close() throws but leaves the finished text under its temporary name, as the destructor
    // does.
    EXPECT_EQ(ReadFile(TemporariesOf(target).at(0)), "data\n");
}

TEST(TextFileWriter, DashIsStandardOutput)
{
    ScratchDir dir;
    {
        // Declared before the writer, so the writer is gone before the original output is
        // restored; the file is read only after both.
        RedirectStdout redirect{dir / "stdout.txt"};
        TextFileWriter writer{"-"};
        writer.Write("to stdout");
        writer.Close();
    }
    EXPECT_EQ(ReadFile(dir / "stdout.txt"), "to stdout\n");
    // "-" would be a relative name, so a file made by mistake would land in the working directory
    // and not in the scratch folder.
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_FALSE(fs::exists("-.tmp"));
}

TEST(TextFileWriter, StandardOutputOnDevFullFailsLoudly)
{
    // Opening /dev/full succeeds and writes to it fail as on a full disk, so Close() has to flush
    // and check the result to see the loss.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RedirectStdout redirect{"/dev/full"};
    TextFileWriter writer{"-"};
    writer.Write("lost");
    EXPECT_THROW(writer.Close(), std::runtime_error);
}

TEST(TextFileWriter, OpenFailuresNameTheTarget)
{
    ScratchDir dir;
    const std::string plain = dir / "no/such/dir/out.txt";
    const std::string zipped = dir / "no/such/dir/out.txt.gz";
    // The temporary file is what cannot be created, yet the message names the target the caller
    // knows, so no suffix has to be dropped before comparing.
    EXPECT_EQ(ErrorText([&] { TextFileWriter writer{plain}; }),
              "[hxbam] text file writer ERROR: could not open plain text file:\n  file: " + plain +
                  "\n  reason: No such file or directory");
    EXPECT_EQ(ErrorText([&] { TextFileWriter writer{zipped}; }),
              "[hxbam] text file writer ERROR: could not open zipped file:\n  file: " + zipped +
                  "\n  reason: No such file or directory");
}

namespace {

// Lets the tests drive the naming and moving of files on their own, with no text stream on top.
class TestProducer : public FileProducer
{
public:
    using FileProducer::FileProducer;
};

}  // namespace

TEST(FileProducer, NamesEmptyTargetAndStandardOutput)
{
    const std::string empty =
        "[hxbam] temp file producer ERROR: cannot write to file with empty filename";
    EXPECT_EQ(ErrorText([] { TestProducer producer{""}; }), empty);
    EXPECT_EQ(ErrorText([] { TestProducer producer{"", "x.tmp"}; }), empty);
    EXPECT_EQ(TestProducer{"-"}.TempFilename(), "-");
    // "-" wins over a temporary name given with it. The extra parentheses are needed because the
    // macro would otherwise split its arguments at the comma inside the braces.
    EXPECT_EQ((TestProducer{"-", "other"}.TempFilename()), "-");
    // The temporary file is made when the writer opens its output.
    EXPECT_EQ(TestProducer{"a.txt"}.TempFilename(), "");
    EXPECT_EQ((TestProducer{"a.txt", "b"}.TempFilename()), "b");
    EXPECT_EQ((TestProducer{"a.txt", "b"}.TargetFilename()), "a.txt");
}

TEST(FileProducer, DestructionMovesTheTemporaryFileOntoTheTarget)
{
    ScratchDir dir;
    WriteFile(dir / "work", "data");
    WriteFile(dir / "target", "old");
    {
        // Nothing is written through the producer: the caller made the file "work" itself, and the
        // destructor alone moves it over the existing target.
        TestProducer producer{dir / "target", dir / "work"};
    }
    EXPECT_EQ(ReadFile(dir / "target"), "data");
    EXPECT_FALSE(fs::exists(dir / "work"));
}

// A pipe (or terminal, or /dev/stdout) is written in place: a finished file
// moved onto it would replace it, and an abandoned one must not remove it.
TEST(TextFileWriter, PipeTargetIsWrittenInPlaceAndKept)
{
    const ScratchDir dir;
    const std::string fifo = dir / "pipe";
    // ASSERT stops the test here, since the rest makes sense only with a real pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool close : {true, false}) {
        // Opening a pipe for writing waits until a reader opens it, so the reader needs its own
        // thread. Without launch::async the call could be deferred until get(), and the writer
        // below would wait forever.
        auto received = std::async(std::launch::async, [&] {
            std::ifstream in{fifo};
            std::string line;
            std::getline(in, line);
            return line;
        });
        try {
            TextFileWriter writer{fifo};
            writer.Write("through the pipe");
            if (close) writer.Close();
            // Leaves the writer to be destroyed by unwinding, the case in which an ordinary
            // target's temporary file is removed.
            if (!close) throw std::runtime_error{"abandoned"};
        } catch (const std::runtime_error&) {}
        // The line arrives in both rounds: what has gone into a pipe cannot be taken back, so
        // abandoning the writer only has to leave the pipe itself in place.
        EXPECT_EQ(received.get(), "through the pipe");
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_FALSE(HasTemporary(fifo));
    }
}
