// BAM headers and frame codecs: reading, writing and merging a header with
// 100,000 @SQ lines (a draft assembly's contigs), and frame values decoded
// per second by the V1 table and a V2 codec.

#include <hxbam/bam/header/BamHeader.h>
#include <hxcopper/data/FrameEncoder.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace Helvix;

namespace {

// Measures parsing, writing and merging of one large generated header, and decoding and encoding
// of frame values. The header benchmarks share the text from ManySequencesText and prepare their
// operands before the timed loop. The codec benchmarks go through the DecodeValues and
// EncodeValues templates, which feed each codec the same pseudo-random codes, so their rates can
// be compared.
constexpr int Contigs = 100'000;

const std::string& ManySequencesText()
{
    // Built on the first call and kept for the whole run, so callers may hold the reference.
    static const std::string text = [] {
        std::string t{"@HD\tVN:1.6\tSO:coordinate\thx:5.0.0\n"};
        // Contig i gets the length 1000 + 7i, so contig_2 has LN:1014 and neighbouring lines
        // differ in both fields.
        for (int i = 0; i < Contigs; ++i)
            t += "@SQ\tSN:contig_" + std::to_string(i) + "\tLN:" + std::to_string(1000 + i * 7) +
                 "\n";
        t += "@RG\tID:2932d62a\tPL:HELVIX\tDS:READTYPE=CCS;Ipd:CodecV1=ip;PulseWidth:CodecV1=pw\t"
             "PU:m64011_190830_220126\tSM:s\tPM:ZELTA\n@PG\tID:ccs\tPN:ccs\n";
        return t;
    }();
    return text;
}

void BM_FromSamText100kSq(benchmark::State& state)
{
    const std::string& text = ManySequencesText();
    for (auto _ : state)
        benchmark::DoNotOptimize(BAM::BamHeader::FromSamText(text));
    state.SetItemsProcessed(state.iterations() * Contigs);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ToSam100kSq(benchmark::State& state)
{
    // Parsed once outside the loop, so only the conversion back to text is timed.
    const BAM::BamHeader header = BAM::BamHeader::FromSamText(ManySequencesText());
    for (auto _ : state)
        benchmark::DoNotOptimize(header.ToSam());
    state.SetItemsProcessed(state.iterations() * Contigs);
}

// Two coordinate-sorted headers: the whole @SQ lists are compared.
void BM_Merge100kSq(benchmark::State& state)
{
    const BAM::BamHeader first = BAM::BamHeader::FromSamText(ManySequencesText());
    const BAM::BamHeader second = BAM::BamHeader::FromSamText(ManySequencesText());
    for (auto _ : state)
        benchmark::DoNotOptimize(first + second);
    state.SetItemsProcessed(state.iterations() * Contigs);
}

// Returns a million codes from 0 to `maximum` inclusive. The fixed seed gives each caller the same
// sequence for the same maximum.
std::vector<uint8_t> RandomCodes(uint8_t maximum)
{
    std::mt19937 random{5};
    std::vector<uint8_t> codes(1'000'000);
    for (auto& code : codes)
        code = static_cast<uint8_t>(random() % (maximum + 1u));
    return codes;
}

template <typename Codec>
void DecodeValues(benchmark::State& state, const Codec& codec, uint8_t maximum)
{
    const std::vector<uint8_t> codes = RandomCodes(maximum);
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.Decode(codes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

template <typename Codec>
void EncodeValues(benchmark::State& state, const Codec& codec, uint8_t maximum)
{
    // The frames come from the V1 decoder whichever codec is measured, so V1 and V2 encode
    // identical input.
    const Data::Frames frames = Data::V1FrameEncoder{}.Decode(RandomCodes(maximum));
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.Encode(frames));
    // Counts the decoded frames that go into each Encode call.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.Data().size()));
}

void BM_DecodeV1(benchmark::State& state) { DecodeValues(state, Data::V1FrameEncoder{}, 255); }
void BM_DecodeV2(benchmark::State& state) { DecodeValues(state, Data::V2FrameEncoder{2, 6}, 255); }
void BM_EncodeV1(benchmark::State& state) { EncodeValues(state, Data::V1FrameEncoder{}, 255); }
void BM_EncodeV2(benchmark::State& state) { EncodeValues(state, Data::V2FrameEncoder{2, 6}, 255); }
// Through the polymorphic wrapper that read groups hold.
void BM_DecodeV2Wrapped(benchmark::State& state)
{
    // Uses the same codec arguments and codes as BM_DecodeV2, so the difference between the two is
    // the cost of the wrapper.
    DecodeValues(state, Data::FrameEncoder{Data::V2FrameEncoder{2, 6}}, 255);
}

}  // namespace

BENCHMARK(BM_FromSamText100kSq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToSam100kSq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge100kSq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeV1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeV2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeV2Wrapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeV1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeV2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
