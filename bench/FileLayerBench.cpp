// Throughput of the text and table layer: TextFileReader on plain and gzip
// input, TextFileWriter on plain and gzip output, CsvReader on a 50-column
// table. Inputs are generated in a temporary directory and removed afterwards.

#include <hxbam/csv/CsvReader.h>
#include <hxbam/text/TextFileReader.h>
#include <hxbam/text/TextFileWriter.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace Helvix;
namespace fs = std::filesystem;

namespace {

// Builds one set of input files on first use and times the line readers, line writers and the
// table reader over them. Each benchmark asks Data() for paths before its timed loop, so
// generating the inputs is not measured. ReadLines and WriteLines hold the shared loops, and the
// plain or gzip variant is chosen by file name alone. Byte rates count uncompressed text in both
// variants, which makes them comparable.
constexpr int TextLines = 500000;
constexpr int TableRows = 100000;
constexpr int TableColumns = 50;

class BenchData
{
public:
    BenchData()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real directory name afterwards.
        std::string pattern = (fs::temp_directory_path() / "tarsel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;

        std::mt19937 random{1};
        std::string line;
        for (const std::string name : {"lines.txt", "lines.txt.gz"}) {
            BAM::TextFileWriter writer{(dir_ / name).string()};
            // Reseeding gives both files the same lines, so the byte count taken from the plain
            // file also holds for the gzip one.
            random.seed(1);
            for (int i = 0; i < TextLines; ++i) {
                line = "chr" + std::to_string(random() % 20) + "\tsource\texon\t" +
                       std::to_string(random()) + "\t" + std::to_string(random()) +
                       "\t.\t+\t.\tgene_id \"G" + std::to_string(random() % 10000) +
                       "\"; transcript_id \"T" + std::to_string(random()) + "\";";
                writer.Write(line);
                // The extra 1 stands for the newline; the gzip pass adds 0, so the text is counted
                // once.
                textBytes_ += (name == "lines.txt") ? line.size() + 1 : 0;
            }
            writer.Close();
        }

        BAM::TextFileWriter table{(dir_ / "table.tsv").string()};
        line.clear();
        // The separator goes before every column but the first, so 50 columns get 49 tabs and no
        // trailing one.
        for (int c = 0; c < TableColumns; ++c)
            line += (c ? "\t" : "") + ("column_" + std::to_string(c));
        table.Write(line);
        for (int r = 0; r < TableRows; ++r) {
            line.clear();
            for (int c = 0; c < TableColumns; ++c)
                line += (c ? "\t" : "") + std::to_string(random() % 100000);
            table.Write(line);
        }
        table.Close();
    }
    ~BenchData()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    int64_t TextBytes() const { return textBytes_; }

private:
    fs::path dir_;
    int64_t textBytes_ = 0;
};

const BenchData& Data()
{
    // Constructed by the first caller and destroyed at normal exit, so the directory outlives
    // every benchmark.
    static const BenchData data;
    return data;
}

void ReadLines(benchmark::State& state, const std::string& name)
{
    const std::string file = Data().Path(name);
    for (auto _ : state) {
        BAM::TextFileReader reader{file};
        std::string line;
        int64_t lines = 0;
        while (reader.GetNext(line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * Data().TextBytes());
    state.SetItemsProcessed(state.iterations() * TextLines);
}

void BM_TextFileReader_Plain(benchmark::State& state) { ReadLines(state, "lines.txt"); }
void BM_TextFileReader_Gzip(benchmark::State& state) { ReadLines(state, "lines.txt.gz"); }

void WriteLines(benchmark::State& state, const std::string& name)
{
    const std::string input = Data().Path("lines.txt");
    // The lines are loaded before the loop, so only opening, writing and closing are timed.
    const auto lines = BAM::TextFileReader::ReadAllLines(input);
    const std::string output = Data().Path(name);
    for (auto _ : state) {
        // Each iteration opens the same output path again; the file lies in the benchmark
        // directory and goes away with it.
        BAM::TextFileWriter writer{output};
        for (const auto& line : lines)
            writer.Write(line);
        writer.Close();
    }
    state.SetBytesProcessed(state.iterations() * Data().TextBytes());
    state.SetItemsProcessed(state.iterations() * TextLines);
}

void BM_TextFileWriter_Plain(benchmark::State& state) { WriteLines(state, "out.txt"); }
void BM_TextFileWriter_Gzip(benchmark::State& state) { WriteLines(state, "out.txt.gz"); }

void BM_CsvReader_50Columns(benchmark::State& state)
{
    const std::string file = Data().Path("table.tsv");
    for (auto _ : state) {
        CSV::CsvReader reader{file};
        int64_t rows = 0;
        for (const auto& record : reader) {
            benchmark::DoNotOptimize(record);
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    // Counts the generated data rows, without the line of column names.
    state.SetItemsProcessed(state.iterations() * TableRows);
}

}  // namespace

BENCHMARK(BM_TextFileReader_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileReader_Gzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileWriter_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileWriter_Gzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvReader_50Columns)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
