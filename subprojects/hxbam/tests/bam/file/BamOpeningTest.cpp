/*
 * Checks that OpenBam sorts unusable inputs into faults, and that BamFile and BamReader turn the
 * same inputs into errors of their own wording. One table row per input holds the expected fault
 * and both texts, and a loop runs OpenBam and the two constructors over each row. A good BAM and
 * an empty standard input come last.
 */
#include "BamFiles.h"
#include "BgzfFile.h"
#include "Commands.h"
#include "ErrorText.h"
#include "ScratchDir.h"
#include "StdinFrom.h"

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamOpening.h>
#include <hxbam/bam/file/BamReader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

// Both classes open through one path: the same inputs are refused for the
// same reason, each class in its own words.
TEST(BamOpening, RefusesWhatIsNoBamForTheFileAndTheReaderAlike)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string empty = dir.Write("empty.bam", "");
    const std::string sam = dir.Write("plain.sam", SortedSam());
    const std::string bgzippedSam = dir / "zipped.sam.gz";
    // SAM text inside real BGZF blocks gets past the block layer and is refused for its format, so
    // its fault is NotBam where plain SAM gives NotBgzf.
    WriteBgzf(bgzippedSam, SortedSam());
    const std::string cram = dir / "unmapped.cram";
    RunCommand("samtools view --no-PG -C -o '" + cram + "' '" +
               dir.Write("unmapped.sam", UnsortedSam()) + "'");
    const std::string missing = dir / "missing.bam";
    const std::string bam = WriteBam(dir, "good", SortedSam());

    const std::string notBam = "expected BAM, encountered different format:\n  file: ";
    struct Case
    {
        std::string file;
        BamOpenFault fault;
        std::string fileText;    // BamFile's, after "[hxbam] BAM file ERROR: "
        std::string readerText;  // BamReader's, after "[hxbam] BAM reader ERROR: "
    };
    // For NotBgzf the two classes differ: the reader speaks of empty input even for plain.sam,
    // which has content.
    const std::vector<Case> cases = {
        {empty, BamOpenFault::NotBgzf, notBam + empty,
         "could not read from empty input:\n  file: " + empty},
        {sam, BamOpenFault::NotBgzf, notBam + sam,
         "could not read from empty input:\n  file: " + sam},
        {bgzippedSam, BamOpenFault::NotBam, notBam + bgzippedSam, notBam + bgzippedSam},
        {cram, BamOpenFault::NotBam, notBam + cram, notBam + cram},
        {missing, BamOpenFault::CannotOpen,
         "could not open:\n  file: " + missing + "\n  reason: No such file or directory",
         "could not open for reading:\n  file: " + missing},
    };
    for (const Case& c : cases) {
        const OpenedBam opened = OpenBam(c.file);
        EXPECT_EQ(opened.fault, c.fault) << c.file;
        // A file that opened but was refused still comes back with its handle; only CannotOpen
        // leaves it null.
        EXPECT_EQ(opened.file == nullptr, c.fault == BamOpenFault::CannotOpen) << c.file;
        EXPECT_EQ(ErrorText([&] { BamFile{c.file}; }), "[hxbam] BAM file ERROR: " + c.fileText)
            << c.file;
        EXPECT_EQ(ErrorText([&] { BamReader{c.file}; }),
                  "[hxbam] BAM reader ERROR: " + c.readerText)
            << c.file;
    }

    const OpenedBam good = OpenBam(bam);
    EXPECT_EQ(good.fault, BamOpenFault::None);
    EXPECT_NE(good.file, nullptr);

    // The redirection must precede the reader. /dev/null ends at the first read, and this message
    // names stdin in place of a file line.
    const StdinFrom devNull{"/dev/null"};
    EXPECT_EQ(ErrorText([] { BamReader{}; }),
              "[hxbam] BAM reader ERROR: could not read from empty input: stdin");
}
