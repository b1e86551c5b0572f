// LineReader after a Seek, over lines that begin with the byte 0xEF: the
// first byte of U+F000 to U+FFFF in UTF-8 (fullwidth letters among them),
// and of a byte-order mark, so such a line always gets the full text
// judgement. The lines are read as an indexed file's reference is: one Seek
// to its first line, then line after line. An ASCII file of the same shape
// beside it shows what the judgement costs. Inputs are generated in a
// temporary directory and removed afterwards.

#include <hxbam/text/LineReader.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Helvix;
namespace fs = std::filesystem;

namespace {

class SeekData
{
public:
    SeekData()
    {
        std::string pattern = (fs::temp_directory_path() / "tarsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
    }
    ~SeekData()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A header line, then `lines` peaks on a reference named with a
    // fullwidth letter (EF BC A1, "A") or an ASCII one.
    std::string File(int lines, bool fullwidth)
    {
        const std::string path =
            (dir_ / ((fullwidth ? "wide-" : "ascii-") + std::to_string(lines) + ".bed")).string();
        if (fs::exists(path)) return path;
        std::ofstream out{path, std::ios::binary};
        out << "#peaks\n";
        const std::string name = fullwidth ? "\xEF\xBC\xA1"
                                             "chr1"
                                           : "Achr1";
        for (int i = 0; i < lines; ++i)
            out << name << '\t' << 100 * i << '\t' << 100 * i + 50 << "\tp" << i << "\t1\t+\n";
        return path;
    }

private:
    fs::path dir_;
};

SeekData& Data()
{
    static SeekData data;
    return data;
}

void ReadAfterSeek(benchmark::State& state, bool fullwidth)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string path = Data().File(lines, fullwidth);
    std::string line;
    // One reader seeking again for each pass, as a reader of an indexed file
    // seeks to each reference: its buffer is made once.
    BAM::LineReader reader{path};
    for (auto _ : state) {
        // Past the header line, as an index places a reference's first line.
        reader.Seek(7);
        int64_t read = 0;
        while (reader.GetNext(line))
            ++read;
        if (read != lines) state.SkipWithError("a line went missing");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_SeekThenFullwidthLines(benchmark::State& state) { ReadAfterSeek(state, true); }
void BM_SeekThenAsciiLines(benchmark::State& state) { ReadAfterSeek(state, false); }

}  // namespace

BENCHMARK(BM_SeekThenFullwidthLines)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekThenAsciiLines)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
