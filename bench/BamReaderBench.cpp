// BamReader and the companion-index build on a synthetic BAM file: records
// and megabytes read per second with HX_BAMREADER_THREADS unset, 1 and 2,
// and records indexed per second by BuildHxiForBamFile.
//
// Besides the Google Benchmark runs it works as a plain command, so that a
// whole process can be timed beside samtools on the same file:
//   BamReaderBench --make FILE N     writes a sorted BAM of N records
//   BamReaderBench --read FILE       reads it through BamReader, prints the count
//   BamReaderBench --create-hxi FILE builds FILE.hxi (level -1, 4 threads)

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamReader.h>
#include <hxbam/bam/file/BuildHxiForBamFile.h>

#include <benchmark/benchmark.h>
#include <htslib/sam.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
namespace fs = std::filesystem;

namespace {

// Records like a CCS run's aligned reads, only shorter: 100 bases with
// qualities, a CIGAR of a dozen operations, and the tags the index reads
// (RG, zm, rq, qs, qe), sorted on ten references.
void MakeSyntheticBam(const std::string& path, std::int64_t count)
{
    samFile* out = sam_open(path.c_str(), "wb");
    if (!out) throw std::runtime_error{"cannot write " + path};
    std::string text = "@HD\tVN:1.6\tSO:coordinate\n";
    for (int r = 0; r < 10; ++r)
        text += "@SQ\tSN:chr" + std::to_string(r + 1) + "\tLN:250000000\n";
    text += "@RG\tID:0a1b2c3d\tPU:movieA\tDS:READTYPE=SUBREAD\tSM:s\n";
    sam_hdr_t* header = sam_hdr_parse(text.size(), text.c_str());
    if (!header || sam_hdr_write(out, header) != 0) throw std::runtime_error{"cannot write header"};

    std::mt19937 rng{42};
    constexpr std::size_t length = 100;
    std::string bases(length, 'A');
    std::string qualities(length, '\0');
    const char* alphabet = "ACGT";
    // =/X/I/D/N operations and clips adding up to 100 query bases.
    const std::vector<std::uint32_t> cigar = {
        5 << 4 | BAM_CSOFT_CLIP, 20 << 4 | BAM_CEQUAL,   1 << 4 | BAM_CDIFF,
        20 << 4 | BAM_CEQUAL,    2 << 4 | BAM_CINS,      3 << 4 | BAM_CDEL,
        25 << 4 | BAM_CEQUAL,    1 << 4 | BAM_CDIFF,     500 << 4 | BAM_CREF_SKIP,
        21 << 4 | BAM_CEQUAL,    5 << 4 | BAM_CSOFT_CLIP};
    bam1_t* record = bam_init1();
    const std::int64_t perReference = (count + 9) / 10;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto reference = static_cast<std::int32_t>(i / perReference);
        const std::int64_t position = (i % perReference) * 20;
        for (char& base : bases)
            base = alphabet[rng() & 3];
        for (char& quality : qualities)
            quality = static_cast<char>(20 + rng() % 20);
        const std::string name = "movieA/" + std::to_string(i) + "/0_" + std::to_string(length);
        if (bam_set1(record, name.size(), name.c_str(), static_cast<std::uint16_t>(i % 3 ? 0 : 16),
                     reference, position, 60, cigar.size(), cigar.data(), -1, -1, 0, length,
                     bases.c_str(), qualities.c_str(), 64) < 0)
            throw std::runtime_error{"cannot build a record"};
        const std::int32_t hole = static_cast<std::int32_t>(i);
        const float accuracy = 0.99F;
        const std::int32_t start = 0;
        const std::int32_t end = static_cast<std::int32_t>(length);
        bam_aux_append(record, "RG", 'Z', 9, reinterpret_cast<const std::uint8_t*>("0a1b2c3d"));
        bam_aux_append(record, "zm", 'i', 4, reinterpret_cast<const std::uint8_t*>(&hole));
        bam_aux_append(record, "rq", 'f', 4, reinterpret_cast<const std::uint8_t*>(&accuracy));
        bam_aux_append(record, "qs", 'i', 4, reinterpret_cast<const std::uint8_t*>(&start));
        bam_aux_append(record, "qe", 'i', 4, reinterpret_cast<const std::uint8_t*>(&end));
        if (sam_write1(out, header, record) < 0) throw std::runtime_error{"cannot write a record"};
    }
    bam_destroy1(record);
    sam_hdr_destroy(header);
    if (sam_close(out) != 0) throw std::runtime_error{"cannot close " + path};
}

constexpr std::int64_t BenchRecords = 3'000'000;

// One synthetic file for all benchmarks of the process, made on first use.
const std::string& SyntheticBam()
{
    static const std::string path = [] {
        const std::string p = (fs::temp_directory_path() /
                               ("tarsel-bamreader-bench-" + std::to_string(::getpid()) + ".bam"))
                                  .string();
        MakeSyntheticBam(p, BenchRecords);
        std::atexit([] {
            std::remove(SyntheticBam().c_str());
            std::remove((SyntheticBam() + ".hxi").c_str());
        });
        return p;
    }();
    return path;
}

std::int64_t ReadAll(const std::string& path)
{
    BamReader reader{path};
    BamRecord record;
    std::int64_t count = 0;
    while (reader.GetNext(record))
        ++count;
    return count;
}

// Arg 0: HX_BAMREADER_THREADS unset; n: set to n.
void BM_BamReaderRead(benchmark::State& state)
{
    const std::string& path = SyntheticBam();
    if (state.range(0) == 0)
        ::unsetenv("HX_BAMREADER_THREADS");
    else
        ::setenv("HX_BAMREADER_THREADS", std::to_string(state.range(0)).c_str(), 1);
    std::int64_t records = 0;
    for (auto _ : state)
        records += ReadAll(path);
    ::unsetenv("HX_BAMREADER_THREADS");
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
// Wall time: with a pool the reading thread mostly waits, so its CPU time
// says little.
BENCHMARK(BM_BamReaderRead)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CreateHxi(benchmark::State& state)
{
    const std::string& path = SyntheticBam();
    const BamFile file{path};
    for (auto _ : state)
        file.CreateHxi();
    state.SetItemsProcessed(state.iterations() * BenchRecords);
}
BENCHMARK(BM_CreateHxi)->UseRealTime()->Unit(benchmark::kMillisecond);

int Command(int argc, char** argv)
{
    const std::string mode = argv[1];
    if (mode == "--make" && argc == 4) {
        MakeSyntheticBam(argv[2], std::stoll(argv[3]));
        return 0;
    }
    if (mode == "--read" && argc == 3) {
        std::cout << ReadAll(argv[2]) << '\n';
        return 0;
    }
    if (mode == "--create-hxi" && argc == 3) {
        BamFile{argv[2]}.CreateHxi();
        return 0;
    }
    std::cerr << "usage: BamReaderBench [--make FILE N | --read FILE | --create-hxi FILE | "
                 "benchmark options]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--benchmark", 11) != 0) {
        try {
            return Command(argc, argv);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
