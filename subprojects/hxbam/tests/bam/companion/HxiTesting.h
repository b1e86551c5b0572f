#pragma once

// Companion-index streams built byte by byte for the tests, with shifts
// rather than the library's own little-endian helper, so that a slip in
// either shows as a difference; and the tests' Python decoder.

#include "Commands.h"

#include <hxbam/bam/companion/HxiRawData.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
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

// The decoder's view of an index file (hxi_decode.py), parsed.
inline nlohmann::json DecodeHxi(const std::string& python, const std::string& path)
{
    return nlohmann::json::parse(
        RunCommand(python + " '" + HxiDecoderScript() + "' '" + path + "'"));
}

// Every value loaded agrees with what the decoder read from the same file:
// the header, every column of every section the file holds (readQual by
// its bits), ReferenceData entry by entry, and nothing of the others.
inline void ExpectSameAsDecoded(const BAM::HxiRawData& data, const nlohmann::json& decoded)
{
    EXPECT_EQ(decoded["version"], data.Version());
    EXPECT_EQ(decoded["sections"], data.Sections());
    EXPECT_EQ(decoded["readCount"], data.ReadCount());
    if (data.ReadCount() == 0) {
        EXPECT_TRUE(data.BasicData().rgId.empty());
        return;
    }
    const auto column = [&](const char* section, const char* name, const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        EXPECT_EQ(decoded[section][name].template get<std::vector<T>>(), values)
            << section << "." << name;
    };
    const auto& b = data.BasicData();
    column("BasicData", "rgId", b.rgId);
    column("BasicData", "qStart", b.qStart);
    column("BasicData", "qEnd", b.qEnd);
    column("BasicData", "holeNumber", b.holeNumber);
    std::vector<std::uint32_t> bits;
    for (const float q : b.readQual)
        bits.push_back(std::bit_cast<std::uint32_t>(q));
    column("BasicData", "readQualBits", bits);
    column("BasicData", "ctxt_flag", b.ctxt_flag);
    column("BasicData", "fileOffset", b.fileOffset);
    EXPECT_EQ(decoded.contains("MappedData"), data.HasMappedData());
    if (data.HasMappedData()) {
        const auto& m = data.MappedData();
        column("MappedData", "tId", m.tId);
        column("MappedData", "tStart", m.tStart);
        column("MappedData", "tEnd", m.tEnd);
        column("MappedData", "aStart", m.aStart);
        column("MappedData", "aEnd", m.aEnd);
        column("MappedData", "revStrand", m.revStrand);
        column("MappedData", "nM", m.nM);
        column("MappedData", "nMM", m.nMM);
        column("MappedData", "mapQV", m.mapQV);
        if (m.hasIndelOps) {
            column("MappedData", "nInsOps", m.nInsOps);
            column("MappedData", "nDelOps", m.nDelOps);
        }
    }
    EXPECT_EQ(decoded.contains("ReferenceData"), data.HasReferenceData());
    if (data.HasReferenceData()) {
        std::vector<std::vector<std::int64_t>> entries;
        for (const auto& e : data.ReferenceData().entries)
            entries.push_back({e.refId, e.rowBegin, e.rowEnd});
        EXPECT_EQ(decoded["ReferenceData"].get<std::vector<std::vector<std::int64_t>>>(), entries);
    }
    EXPECT_EQ(decoded.contains("BarcodeData"), data.HasBarcodeData());
    if (data.HasBarcodeData()) {
        const auto& c = data.BarcodeData();
        column("BarcodeData", "bc_forward", c.bc_forward);
        column("BarcodeData", "bc_reverse", c.bc_reverse);
        column("BarcodeData", "bc_qual", c.bc_qual);
    }
}

}  // namespace Testing
}  // namespace Helvix
