#include "ErrorText.h"
#include "ScratchDir.h"

#include <hxbam/csv/CsvReader.h>
#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/IndexedFastaReader.h>
#include <hxbam/text/TextFileReader.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// Truncated compression headers, cut BGZF blocks and raw binary: every reader
// must either read them or throw, never crash.
std::vector<std::string> NastyContents()
{
    const std::string gzipHeader{"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10};
    const std::string bgzfHeader{"\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00",
                                 16};
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131 + 7) & 0xff);
    return {
        std::string{"\x1f", 1},
        std::string{"\x1f\x8b", 2},
        gzipHeader,
        gzipHeader + "garbage that is not deflate data",
        bgzfHeader,
        bgzfHeader + std::string{"\xff\xff", 2},
        bgzfHeader + std::string(100, '\0'),
        gzipHeader + binary,
        binary,
        std::string(5000, '\0'),
        std::string(3, '\r'),
        "a\tb\n" + binary,
        // .fai lines that claim no bases per line: htslib divides by that figure.
        "a\t4\t3\t0\t0\n",
        "a\t0\t3\t0\t5\n",
        "a\t4\t3\tx\t5\n",
    };
}

}  // namespace

TEST(NastyInput, ReadersThrowOrReadButNeverCrash)
{
    ScratchDir dir;
    const std::string file = dir / "nasty";
    for (const auto& content : NastyContents()) {
        WriteFile(file, content);
        ErrorText([&] { TextFileReader::ReadAllLines(file); });
        ErrorText([&] {
            Helvix::CSV::CsvReader reader{file};
            for (const auto& record : reader)
                (void)record;
        });
        ErrorText([&] { FaiIndex{file}; });
        WriteFile(file + ".fa", ">a\nACGT\n");
        WriteFile(file + ".fa.fai", content);
        ErrorText([&] {
            IndexedFastaReader reader{file + ".fa"};
            for (const auto& name : reader.Names())
                reader.Subsequence(name);
        });

        // The same bytes as a FASTA: indexed by htslib, and read through an
        // index that promises more than the file holds.
        WriteFile(file + ".fa", content);
        ErrorText([&] { FaiIndex::Create(file + ".fa"); });
        WriteFile(file + ".fa.fai", "a\t100000\t1\t60\t61\n");
        ErrorText([&] {
            IndexedFastaReader reader{file + ".fa"};
            reader.Subsequence("a");
            reader.Subsequence("a", 50, 5000);
        });
    }
}
