#pragma once

// The two frame codecs, which turn a 16-bit frame count into one byte and
// back, and FrameEncoder, the owning wrapper through which read groups and
// records use either of them.
//
// V1 is a fixed table: counts 0-63 exactly, then steps of 2, 4 and 8 up to
// 952; a count is coded to the nearest decodable value (the higher one at a
// tie) and everything from 952 on to code 255. V2 is an exponent-and-mantissa
// code whose two bit counts a read group chooses; it truncates instead of
// rounding, so V2/2/6 decodes like V1 but codes 65 as 64 where V1 gives 66.
//
// Codecs hold no mutable state and the V1 tables are constant, so any number
// of threads may code through shared codec objects. A FrameEncoder itself is
// a plain value: copies clone the codec, so they never share one.

#include <hxcopper/data/Frames.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace Data {

class V1FrameEncoder
{
public:
    // The largest count with a code of its own; every larger count codes as
    // this one does (255).
    static constexpr uint16_t HighestEncodableCount = 952;

    std::vector<uint8_t> Encode(const Frames& frames) const;
    Frames Decode(const std::vector<uint8_t>& codes) const;
    std::string Name() const { return "CodecV1"; }
};

class V2FrameEncoder
{
public:
    // A code keeps the exponent in its high bits and the mantissa in its
    // low mantissaBits bits. Negative bit counts, and counts whose sum
    // would not leave 2^sum in a 32-bit integer, describe no codec: they
    // are refused here rather than shifted into undefined behaviour.
    V2FrameEncoder(int32_t exponentBits, int32_t mantissaBits);

    int32_t ExponentBits() const { return exponentBits_; }
    int32_t MantissaBits() const { return mantissaBits_; }
    uint8_t MaximumCode() const { return maximumCode_; }

    // Counts beyond the exponent field's reach give the maximum code.
    std::vector<uint8_t> Encode(const Frames& frames) const;
    // Throws on a code above the maximum code; a count beyond 16 bits keeps
    // its low 16 bits.
    Frames Decode(const std::vector<uint8_t>& codes) const;
    // "CodecV2/<exponent bits>/<mantissa bits>".
    std::string Name() const;

private:
    int32_t exponentBits_;
    int32_t mantissaBits_;
    int32_t base_;
    uint8_t maximumCode_;
};

class FrameEncoder
{
public:
    class EncoderInterface
    {
    public:
        virtual ~EncoderInterface() = default;
        virtual std::unique_ptr<EncoderInterface> Clone() const = 0;
        virtual std::vector<uint8_t> Encode(const Frames& frames) const = 0;
        virtual Frames Decode(const std::vector<uint8_t>& codes) const = 0;
        virtual std::string Name() const = 0;
    };

    template <typename Codec>
    class EncoderImpl final : public EncoderInterface
    {
    public:
        explicit EncoderImpl(Codec codec) : codec_{std::move(codec)} {}
        std::unique_ptr<EncoderInterface> Clone() const override
        {
            return std::make_unique<EncoderImpl>(codec_);
        }
        std::vector<uint8_t> Encode(const Frames& frames) const override
        {
            return codec_.Encode(frames);
        }
        Frames Decode(const std::vector<uint8_t>& codes) const override
        {
            return codec_.Decode(codes);
        }
        std::string Name() const override { return codec_.Name(); }

    private:
        Codec codec_;
    };

    FrameEncoder(V1FrameEncoder codec)
        : codec_{std::make_unique<EncoderImpl<V1FrameEncoder>>(codec)}
    {}
    FrameEncoder(V2FrameEncoder codec)
        : codec_{std::make_unique<EncoderImpl<V2FrameEncoder>>(codec)}
    {}

    FrameEncoder(const FrameEncoder& other) : codec_{other.codec_->Clone()} {}
    FrameEncoder& operator=(const FrameEncoder& other)
    {
        if (this != &other) codec_ = other.codec_->Clone();
        return *this;
    }
    // A moved-from encoder holds nothing: it may only be destroyed or
    // assigned to.
    FrameEncoder(FrameEncoder&&) noexcept = default;
    FrameEncoder& operator=(FrameEncoder&&) noexcept = default;
    ~FrameEncoder() = default;

    std::vector<uint8_t> Encode(const Frames& frames) const { return codec_->Encode(frames); }
    Frames Decode(const std::vector<uint8_t>& codes) const { return codec_->Decode(codes); }
    std::string Name() const { return codec_->Name(); }

private:
    std::unique_ptr<EncoderInterface> codec_;
};

}  // namespace Data
}  // namespace Helvix
