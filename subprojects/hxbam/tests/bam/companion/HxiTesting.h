#pragma once

// Companion-index streams built byte by byte for the tests, with shifts
// rather than the library's own little-endian helper, so that a slip in
// either shows as a difference; and the tests' Python decoder.

#include "Commands.h"

#include <hxbam/bam/companion/HxiRawData.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Helvix {
namespace Testing {

class HxiStream
{
public:
    HxiStream& Raw(const std::string& bytes)
    {
        bytes_ += bytes;
        return *this;
    }
    template <typename T>
    HxiStream& Value(T value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    template <typename T>
    HxiStream& Column(const std::vector<T>& values)
    {
        for (const T& value : values)
            Value(value);
        return *this;
    }
    HxiStream& Header(std::uint32_t version, std::uint16_t sections, std::uint32_t rows)
    {
        Raw(std::string{"HXI\x01", 4}).Value(version).Value(sections).Value(rows);
        return Raw(std::string(18, '\0'));
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Every column of data written as its sections say, the way the file
// layout lays them out: what a saved index must hold, byte for byte.
inline std::string ExpectedStream(const BAM::HxiRawData& data)
{
    HxiStream s;
    s.Header(data.Version(), data.Sections(), data.ReadCount());
    if (data.ReadCount() == 0) return s.Bytes();
    const auto& b = data.BasicData();
    s.Column(b.rgId).Column(b.qStart).Column(b.qEnd).Column(b.holeNumber).Column(b.readQual);
    s.Column(b.ctxt_flag).Column(b.fileOffset);
    if (data.HasMappedData()) {
        const auto& m = data.MappedData();
        s.Column(m.tId).Column(m.tStart).Column(m.tEnd).Column(m.aStart).Column(m.aEnd);
        s.Column(m.revStrand).Column(m.nM).Column(m.nMM).Column(m.mapQV);
        if (m.hasIndelOps) s.Column(m.nInsOps).Column(m.nDelOps);
    }
    if (data.HasReferenceData()) {
        s.Value(static_cast<std::uint32_t>(data.ReferenceData().entries.size()));
        for (const auto& e : data.ReferenceData().entries)
            s.Value(e.refId).Value(e.rowBegin).Value(e.rowEnd);
    }
    if (data.HasBarcodeData()) {
        const auto& c = data.BarcodeData();
        s.Column(c.bc_forward).Column(c.bc_reverse).Column(c.bc_qual);
    }
    return s.Bytes();
}

// The Debian python3 first: a python3 found earlier on PATH may be another.
inline std::string Python()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe =
            std::string{python} + " -c 'import json, struct' > /dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return python;
    }
    return {};
}

inline std::string HxiDecoderScript()
{
    return std::string{TARSEL_TEST_DATA} + "/../bam/companion/hxi_decode.py";
}

}  // namespace Testing
}  // namespace Helvix
