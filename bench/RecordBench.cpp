// BAM records: a tag read, a tag edit and a presence test against the
// number of tags in the block (the index is a flat list searched in order,
// so the cost grows with the tags before the one asked for), and whole
// records built with the setters and encoded as htslib writes them.

#include <hxbam/bam/record/BamRecord.h>

#include <benchmark/benchmark.h>
#include <htslib/sam.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Helvix::BAM;

namespace {

// A record with `count` int32 tags t0, t1, ...; the last is the one looked
// up, so every lookup walks the whole index.
RawBamRecord WithTags(int count)
{
    RawBamRecord record;
    record.SetName("movie/1/ccs")
        .SetSequenceAndQualities(std::string(100, 'A'), std::string(100, 'I'));
    for (int i = 0; i < count; ++i) {
        const std::string name{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        record.AddTag(name, Tag{std::int32_t{i}});
    }
    return record;
}

std::string LastName(int count)
{
    const int i = count - 1;
    return {static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
}

void BM_TagValue(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const auto record = WithTags(count);
    const auto name = LastName(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.TagValue(name));
    }
}
BENCHMARK(BM_TagValue)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

void BM_HasTag(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const auto record = WithTags(count);
    const auto name = LastName(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.HasTag(name));
    }
}
BENCHMARK(BM_HasTag)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

// Edits each tag in turn; the edited tag moves to the end, so every edit
// removes from inside the block and appends, moving the block's tail once
// and rebuilding the index.
void BM_EditFirstTag(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    auto record = WithTags(count);
    std::int32_t value = 0;
    int next = 0;
    for (auto _ : state) {
        const int i = next;
        next = (next + 1) % count;
        const std::string name{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        benchmark::DoNotOptimize(record.EditTag(name, Tag{++value}));
    }
}
BENCHMARK(BM_EditFirstTag)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

// 1 M records of 1 kb with a CIGAR, qualities and the usual tags, each built
// with the setters and formatted as BAM bytes (bam_write1's layout, into
// memory, without compression).
void BM_BuildAndEncode(benchmark::State& state)
{
    const std::string bases(1000, 'C');
    const std::string qualities(1000, '?');
    constexpr int Records = 1'000'000;
    for (auto _ : state) {
        std::size_t bytes = 0;
        std::vector<std::uint8_t> out;
        for (int i = 0; i < Records; ++i) {
            BamRecord record;
            record.Raw()
                .SetName("movie/" + std::to_string(i) + "/ccs")
                .SetReferenceId(0)
                .SetPosition(i)
                .SetMapped(true)
                .SetMapQuality(60)
                .SetSequenceAndQualities(bases, qualities)
                .SetCigarData("10S480=1X2I500=7S");
            record.SetHoleNumber(i)
                .SetReadAccuracy(Helvix::Data::ReadAccuracy{0.999F})
                .NumPasses(12)
                .SetSignalToNoise({5.0F, 6.0F, 7.0F, 8.0F});
            record.Raw().AddTag("RG", Tag{"0a1b2c3d"});
            // The fixed part and the data, copied out as bam_write1 lays them.
            const auto* b = record.Raw().HtslibRecord();
            const auto size = static_cast<std::size_t>(b->l_data);
            out.resize(36 + size);
            std::memcpy(out.data(), &b->core, 36);
            std::memcpy(out.data() + 36, b->data, size);
            bytes += out.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_BuildAndEncode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
