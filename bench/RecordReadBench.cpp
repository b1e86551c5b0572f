// The per-record read path, as a pass over a BAM file's records asks it of
// every record (hole number, query range, type, read group, movie, aligned
// range), in records/s and heap allocations per record; and clipping a
// 20 kb record that carries kinetics, pulse tags and MM/ML.
//
// Allocations are counted by replacing the global operator new of this
// executable; the count covers the measured loop only.

#include <hxbam/bam/record/BamRecord.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
// Measures how fast records answer the questions a reading pass asks, and how many heap
// allocations that takes. The replaced operator new adds to one process-wide counter; ReadPath and
// One load it before and after the reads of each pass and divide the difference by the records
// read. Both go round a small set of prepared records, so building them stays outside the time and
// the count. The last two benchmarks only time the clipping and the plain copying of one long
// record.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// GCC takes the operator new below for its own and warns that free does
// not match it; here both go through malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    // Relaxed order is enough, as the counter guards no other data. The default array form of new
    // ends up here too, while code that calls malloc directly is not counted.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, but operator new must return a usable pointer or throw,
    // hence at least one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc{};
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced along with the plain one, so that both hand the memory back to
// free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace Helvix::BAM;
using Helvix::Data::Cigar;

namespace {

constexpr int Records = 1'000'000;
// Each pass visits each of these records 1,000 times, so anything a record caches on first use
// would be computed once and then reused 999 times.
constexpr int Distinct = 1000;

BamHeader Header()
{
    BamHeader header;
    ReadGroupInfo group{"m64011_190228_190319", "SUBREAD"};
    // The only read group, which is why callers can take its id with front().
    header.AddReadGroup(group);
    return header;
}

// Subreads named movie/hole/start_end; with `tags`, zm, qs and qe say the
// same, as the instrument's files do.
std::vector<BamRecord> Subreads(bool tags)
{
    const auto header = Header();
    const auto id = header.ReadGroupIds().front();
    std::vector<BamRecord> records;
    for (int i = 0; i < Distinct; ++i) {
        BamRecord record{header};
        // Record 7 is named .../4007/700_1700, and its tags, when added, say hole 4007, start 700
        // and end 1700. The CIGAR uses 10 + 480 + 1 + 2 + 500 + 7 = 1000 bases, which must equal
        // the length of the sequence.
        const int start = 100 * i;
        record.Raw()
            .SetName("m64011_190228_190319/" + std::to_string(4000 + i) + "/" +
                     std::to_string(start) + "_" + std::to_string(start + 1000))
            .SetReferenceId(0)
            .SetPosition(i)
            .SetMapped(true)
            .SetMapQuality(60)
            .SetSequenceAndQualities(std::string(1000, 'A'), std::string(1000, '?'))
            .SetCigarData("10S480=1X2I500=7S");
        record.Raw().AddTag("RG", Tag{id});
        // Without these tags the name is the only place that holds the hole number and the query
        // range, so the accessors have to get them from there.
        if (tags) {
            record.SetHoleNumber(4000 + i);
            record.Raw().AddTag("qs", Tag{std::int32_t{start}});
            record.Raw().AddTag("qe", Tag{std::int32_t{start + 1000}});
        }
        records.push_back(std::move(record));
    }
    return records;
}

void ReadPath(benchmark::State& state, bool tags)
{
    const auto records = Subreads(tags);
    std::uint64_t counted = 0;
    for (auto _ : state) {
        const auto before = allocations.load();
        std::int64_t sum = 0;
        for (int i = 0; i < Records; ++i) {
            // A reference, since a copy of the record would add its own time and allocations to
            // the figures.
            const auto& record = records[static_cast<std::size_t>(i % Distinct)];
            // The record keeps its aligned positions once they are computed. Without this reset,
            // nearly all the passes would read the kept values and AlignedStart and AlignedEnd
            // would look almost free.
            record.ResetCachedPositions();
            sum += record.HoleNumber() + record.QueryStart() + record.QueryEnd();
            // Each result goes into the sum, which DoNotOptimize then uses, so the compiler cannot
            // drop the calls.
            sum += static_cast<std::int64_t>(record.Type());
            sum += static_cast<std::int64_t>(record.ReadGroupBaseId().size());
            sum += static_cast<std::int64_t>(record.MovieName().size());
            sum += record.AlignedStart() + record.AlignedEnd();
        }
        // Taken right after the reads, so what the benchmark library allocates between passes is
        // left out.
        counted += allocations.load() - before;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Records);
    state.counters["allocs/record"] =
        static_cast<double>(counted) / static_cast<double>(state.iterations() * Records);
}

void BM_ReadPathTags(benchmark::State& state) { ReadPath(state, true); }
BENCHMARK(BM_ReadPathTags)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadPathNames(benchmark::State& state) { ReadPath(state, false); }
BENCHMARK(BM_ReadPathNames)->Unit(benchmark::kMillisecond)->Iterations(1);

// One accessor alone, to see where the time of the pass goes.
template <typename Read>
void One(benchmark::State& state, Read read)
{
    // Always the records with tags, so these figures are to be compared with BM_ReadPathTags and
    // not with BM_ReadPathNames.
    const auto records = Subreads(true);
    std::uint64_t counted = 0;
    for (auto _ : state) {
        const auto before = allocations.load();
        std::int64_t sum = 0;
        for (int i = 0; i < Records; ++i)
            sum += read(records[static_cast<std::size_t>(i % Distinct)]);
        counted += allocations.load() - before;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Records);
    state.counters["allocs/record"] =
        static_cast<double>(counted) / static_cast<double>(state.iterations() * Records);
}

void BM_HoleNumber(benchmark::State& state)
{
    One(state, [](const BamRecord& r) { return std::int64_t{r.HoleNumber()}; });
}
void BM_QueryStartEnd(benchmark::State& state)
{
    // Widening the first operand makes the addition 64-bit.
    One(state, [](const BamRecord& r) { return std::int64_t{r.QueryStart()} + r.QueryEnd(); });
}
void BM_Type(benchmark::State& state)
{
    One(state, [](const BamRecord& r) { return static_cast<std::int64_t>(r.Type()); });
}
void BM_ReadGroupBaseId(benchmark::State& state)
{
    One(state,
        [](const BamRecord& r) { return static_cast<std::int64_t>(r.ReadGroupBaseId().size()); });
}
void BM_MovieName(benchmark::State& state)
{
    One(state, [](const BamRecord& r) { return static_cast<std::int64_t>(r.MovieName().size()); });
}
void BM_AlignedStartEnd(benchmark::State& state)
{
    One(state, [](const BamRecord& r) {
        // As in ReadPath, the positions have to be computed anew for each read.
        r.ResetCachedPositions();
        return std::int64_t{r.AlignedStart()} + r.AlignedEnd();
    });
}
BENCHMARK(BM_HoleNumber)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QueryStartEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Type)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadGroupBaseId)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MovieName)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AlignedStartEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 20 kb subread on the reverse strand with 8-bit kinetics, 16-bit
// forward kinetics, 26 k pulses with every pulse tag, and MM/ML calling a
// quarter of its C bases, clipped to 18 kb of the middle (a copy each time).
BamRecord LongRecord()
{
    std::mt19937 random{5};
    constexpr int Bases = 20'000;
    std::string bases;
    for (int i = 0; i < Bases; ++i)
        bases += "ACGT"[random() % 4];
    BamRecord record{Header()};
    record.Raw()
        .SetName("m64011_190228_190319/7/0_20000")
        .SetSequenceAndQualities(bases, std::string(Bases, '5'));
    // The query parts of the CIGAR add up to the 20,000 bases: 100 + 9000 + 5 + 5000 + 1 + 5894.
    // The deletion adds to the reference only, so the alignment spans 19,898 positions from 1000.
    record.Map(0, 1000, Helvix::Data::Strand::REVERSE,
               Cigar::FromString("100S9000=5I3D5000=1X5894="), 60);
    auto& raw = record.Raw();
    // Both calls of Header use the same movie and type, so this id names the group in the record's
    // own header.
    raw.AddTag("RG", Tag{Header().ReadGroupIds().front()});
    std::vector<std::uint8_t> codes(Bases);
    std::vector<std::uint16_t> counts(Bases);
    for (int i = 0; i < Bases; ++i) {
        // The casts keep the low 8 and 16 bits of a draw, so the whole range of each type occurs.
        codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
        counts[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(random());
    }
    raw.AddTag("ip", Tag{codes});
    raw.AddTag("pw", Tag{codes});
    raw.AddTag("fi", Tag{counts});
    raw.AddTag("ri", Tag{counts});
    raw.AddTag("dq", Tag{std::string(Bases, '+')});
    // The capital letters are the bases in order, and about a third of them have an extra
    // lower-case pulse in front: CGT with a hit at G becomes CaGT, four pulses for three bases.
    std::string calls;
    for (const char b : bases) {
        if (random() % 3 == 0) calls += 'a';
        calls += b;
    }
    // Taken once the calls are complete; the other pulse tags use this length, so each has one
    // entry per pulse.
    const auto pulses = calls.size();
    raw.AddTag("pc", Tag{calls});
    raw.AddTag("pt", Tag{std::string(pulses, 'g')});
    raw.AddTag("pv", Tag{std::string(pulses, '5')});
    for (const char* name : {"pa", "pm", "px"})
        raw.AddTag(name, Tag{std::vector<std::uint16_t>(pulses, 7)});
    raw.AddTag("pd", Tag{std::vector<std::uint8_t>(pulses, 3)});
    raw.AddTag("sf", Tag{std::vector<std::uint32_t>(pulses, 100000)});
    raw.AddTag("pe", Tag{std::vector<std::uint8_t>(pulses, 0)});
    std::string mm{"C+m?"};
    std::vector<std::uint8_t> ml;
    // The number of C bases passed over since the last called one. If of four Cs the third and
    // fourth are called, the list gets ",2,0", and ML gets one value for each number. Uncalled Cs
    // after the last call need no entry.
    int skipped = 0;
    for (const char b : record.Sequence()) {
        if (b != 'C') continue;
        if (random() % 4 == 0) {
            mm += "," + std::to_string(skipped);
            ml.push_back(static_cast<std::uint8_t>(random()));
            skipped = 0;
        } else {
            ++skipped;
        }
    }
    // The semicolon ends the list of this modification, as the MM format requires.
    raw.AddTag("MM", Tag{mm + ";"});
    raw.AddTag("ML", Tag{ml});
    return record;
}

void BM_ClipLongRecord(benchmark::State& state)
{
    const auto record = LongRecord();
    for (auto _ : state) {
        // Starts from the untouched long record in each pass, so clips do not build on one
        // another. The range keeps 18,000 bases.
        auto clipped = BamRecord::Clipped(record, ClipType::CLIP_TO_QUERY, 1000, 19000, false);
        benchmark::DoNotOptimize(clipped.Raw().HtslibRecord());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipLongRecord)->Unit(benchmark::kMicrosecond);

void BM_CopyLongRecord(benchmark::State& state)
{
    // The same record as in BM_ClipLongRecord, so the difference between the two times shows what
    // clipping costs beyond a copy.
    const auto record = LongRecord();
    for (auto _ : state) {
        BamRecord copy{record};
        benchmark::DoNotOptimize(copy.Raw().HtslibRecord());
    }
}
BENCHMARK(BM_CopyLongRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
