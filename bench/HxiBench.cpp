// The companion index in memory and on disk: SaveHxiFile and LoadHxiFile of
// an index of 10 million rows with every section, in MB/s of the
// uncompressed stream (72 bytes a row).
//
// The values look like those of a coordinate-sorted BAM file of long reads:
// a few read groups, growing hole numbers, file offsets and reference
// starts, read lengths of a few thousand, some barcodes; so the compression
// has as much (or as little) to do as on a real index.

#include <hxbam/bam/companion/HxiRawData.h>

#include <benchmark/benchmark.h>
#include <htslib/bgzf.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

using namespace Helvix::BAM;

namespace {

// Builds one synthetic index of ten million rows, keeps it for the life of the process and times
// four jobs with it: saving, loading, and the bare BGZF write and read of the same bytes. Every
// benchmark writes its scratch file under the same name, which depends only on the process id, and
// removes it at the end, so they must run one after another. Setup stays outside the timed loops.
// Rates count uncompressed bytes, which lets the index figures be set against the BGZF ones.
constexpr std::uint32_t Rows = 10'000'000;
constexpr std::int32_t References = 25;

const HxiRawData& TenMillionRows()
{
    // Built once, on the first call. Callers ask for it before their timed loop, so the cost of
    // filling the columns stays out of the figures.
    static const HxiRawData data = [] {
        // The fixed seed gives the same rows in each run. The columns share one generator, so
        // adding or dropping a draw changes the values that follow it.
        std::mt19937 random{42};
        HxiRawData d;
        d.SetSections(HxiSections::Mapped | HxiSections::Reference | HxiSections::Barcode)
            .SetReadCount(Rows);
        d.BasicData() = Hxi::BasicData{Rows};
        d.MappedData() = Hxi::MappedData{Rows};
        d.BarcodeData() = Hxi::BarcodeData{Rows};
        auto& b = d.BasicData();
        auto& m = d.MappedData();
        auto& c = d.BarcodeData();
        std::int64_t offset = 0;
        for (std::uint32_t i = 0; i < Rows; ++i) {
            const std::int32_t length = 500 + static_cast<std::int32_t>(random() % 5000);
            // Splits the rows evenly: 400,000 to a reference, so row 399,999 gets reference 0, row
            // 400,000 gets 1 and the last row gets 24.
            const std::int32_t reference =
                static_cast<std::int32_t>(std::uint64_t{i} * References / Rows);
            // Starts again from 0 at the row where the reference changes, then grows by 40. The
            // two stay in step because Rows is a multiple of References.
            const std::uint32_t start = (i % (Rows / References)) * 40;
            b.rgId.push_back(static_cast<std::int32_t>(0x2932d62a + random() % 3));
            b.qStart.push_back(0);
            b.qEnd.push_back(length);
            // Strictly growing: row i gives at most 3i + 2, and the next row at least 3i + 3.
            b.holeNumber.push_back(static_cast<std::int32_t>(i * 3 + random() % 3));
            b.readQual.push_back(0.99f + static_cast<float>(random() % 1000) / 100000.0f);
            b.ctxt_flag.push_back(random() % 4 == 0 ? 0 : 3);
            offset += 2 * length + 200;
            // Shaped like a BGZF virtual offset, with the block in the high bits and the place
            // within it in the low 16. The remainder stays below 60,000 and so fits: offset
            // 130,000 gives block 2, place 10,000, that is 141,072.
            b.fileOffset.push_back(((offset / 60000) << 16) | (offset % 60000));
            m.tId.push_back(reference);
            m.tStart.push_back(start);
            m.tEnd.push_back(start + static_cast<std::uint32_t>(length) + random() % 100);
            m.aStart.push_back(random() % 50);
            // Lengths are at least 500, so this is at least 451 and stays above aStart, which is
            // at most 49. The unsigned subtraction for nM cannot wrap either.
            m.aEnd.push_back(static_cast<std::uint32_t>(length) - random() % 50);
            m.revStrand.push_back(random() % 2);
            m.nM.push_back(static_cast<std::uint32_t>(length) - random() % 200);
            m.nMM.push_back(random() % 50);
            m.mapQV.push_back(60);
            m.nInsOps.push_back(random() % 30);
            m.nDelOps.push_back(random() % 30);
            // One draw decides for all three columns, so a row has either both barcodes and a
            // quality or -1 in each.
            const bool barcoded = random() % 2 == 0;
            c.bc_forward.push_back(barcoded ? static_cast<std::int16_t>(random() % 96) : -1);
            c.bc_reverse.push_back(barcoded ? static_cast<std::int16_t>(random() % 96) : -1);
            c.bc_qual.push_back(barcoded ? static_cast<std::int8_t>(random() % 100) : -1);
        }
        for (std::int32_t r = 0; r < References; ++r) {
            // Half-open row ranges that meet without gaps and agree with the references given to
            // the rows above: reference 1 covers 400,000 up to 800,000.
            const auto begin = static_cast<std::uint32_t>(std::uint64_t{Rows} * r / References);
            const auto end = static_cast<std::uint32_t>(std::uint64_t{Rows} * (r + 1) / References);
            d.ReferenceData().entries.emplace_back(r, begin, end);
        }
        // No row here has reference -1, but the entry counts toward the section's size, making 26
        // entries.
        d.ReferenceData().entries.emplace_back(-1);
        return d;
    }();
    return data;
}

std::int64_t StreamBytes(const HxiRawData& data)
{
    // Works from the header values and the number of reference entries alone, without walking the
    // columns, so it is cheap enough for the timed load loop.
    return static_cast<std::int64_t>(HxiStreamSize(
        {data.Version(), data.Sections(), data.ReadCount()}, data.ReferenceData().entries.size()));
}

std::string ScratchName() { return "/tmp/HxiBench." + std::to_string(::getpid()) + ".hxi"; }

void BM_SaveHxi10M(benchmark::State& state)
{
    const HxiRawData& data = TenMillionRows();
    const std::string path = ScratchName();
    for (auto _ : state)
        SaveHxiFile(data, path);
    // The compressed size in millions of bytes; it has to be read before the file is removed.
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * StreamBytes(data));
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_LoadHxi10M(benchmark::State& state)
{
    const std::string path = ScratchName();
    SaveHxiFile(TenMillionRows(), path);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // A new object for each pass, so the time includes making its columns and freeing them.
        HxiRawData loaded;
        LoadHxiFile(path, loaded);
        bytes += StreamBytes(loaded);
        benchmark::DoNotOptimize(loaded.BasicData().fileOffset.data());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * Rows);
}

// The floors beside them: htslib's BGZF alone, writing the same
// uncompressed stream at the same level and reading it back, in 1 MiB
// pieces, with no columns.
std::string StreamOf(const std::string& path)
{
    BGZF* in = bgzf_open(path.c_str(), "rb");
    std::string stream;
    std::string piece(1 << 20, '\0');
    // A read may return less than a full piece, so only the bytes received are appended.
    for (ssize_t got; (got = bgzf_read(in, piece.data(), piece.size())) > 0;)
        stream.append(piece.data(), static_cast<std::size_t>(got));
    bgzf_close(in);
    return stream;
}

void BM_BgzfWrite10M(benchmark::State& state)
{
    const std::string path = ScratchName();
    SaveHxiFile(TenMillionRows(), path);
    const std::string stream = StreamOf(path);
    for (auto _ : state) {
        BGZF* out = bgzf_open(path.c_str(), "wb");
        if (!out) throw std::runtime_error{"cannot write " + path};
        for (std::size_t at = 0; at < stream.size(); at += 1 << 20) {
            // The last piece may be short: a stream of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
            const std::size_t length = std::min<std::size_t>(1 << 20, stream.size() - at);
            if (bgzf_write(out, stream.data() + at, length) != static_cast<ssize_t>(length)) {
                throw std::runtime_error{"cannot write " + path};
            }
        }
        // Closing writes out what is still buffered, so it can fail like a write, and it belongs
        // in the timed part.
        if (bgzf_close(out) != 0) throw std::runtime_error{"cannot close " + path};
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}

void BM_BgzfRead10M(benchmark::State& state)
{
    const std::string path = ScratchName();
    SaveHxiFile(TenMillionRows(), path);
    std::int64_t bytes = 0;
    std::string piece(1 << 20, '\0');
    for (auto _ : state) {
        BGZF* in = bgzf_open(path.c_str(), "rb");
        for (ssize_t got; (got = bgzf_read(in, piece.data(), piece.size())) > 0;)
            bytes += got;
        bgzf_close(in);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_BgzfWrite10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BgzfRead10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveHxi10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadHxi10M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
