#pragma once

// Read-group identifiers: the first eight hexadecimal digits of an MD5 of
// the movie name and read type (with "//fwd" or "//rev" for a stranded read
// group), optionally followed by "/<forward>--<reverse>" barcode indices.
// The same movie and read type always give the same ID.
//
// The two barcoded schemes differ on purpose: MakeBarcodedReadGroupId hashes
// the barcode text into the ID, MakeStrandedBarcodedReadGroupId only appends
// it. IDs of both kinds exist in files, so both stay.

#include <hxcopper/data/Strand.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Helvix {
namespace BAM {

class ReadGroupInfo;

// MD5 of the bytes of text, 32 lower-case hexadecimal digits.
std::string MD5Hash(const std::string& text);

std::string MakeReadGroupId(const std::string& movieName, const std::string& readType);
std::string MakeStrandedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::optional<Data::Strand>& strand);
std::string MakeBarcodedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::string& barcodeText);
std::string MakeBarcodedReadGroupId(const std::string& movieName, const std::string& readType,
                                    const std::pair<int16_t, int16_t>& barcodes);
std::string MakeStrandedBarcodedReadGroupId(const std::string& movieName,
                                            const std::string& readType,
                                            const std::optional<Data::Strand>& strand,
                                            const std::string& barcodeText);
std::string MakeStrandedBarcodedReadGroupId(const std::string& movieName,
                                            const std::string& readType,
                                            const std::optional<Data::Strand>& strand,
                                            const std::pair<int16_t, int16_t>& barcodes);
// From the read group's movie name, read type and barcodes (not its strand).
std::string MakeReadGroupIdFromInfo(const ReadGroupInfo& readGroup);
// The same with its strand.
std::string MakeStrandedReadGroupIdFromInfo(const ReadGroupInfo& readGroup);

// The ID's text before any "/" read as hexadecimal (as std::stoul reads it,
// and failing as it fails), its low 32 bits as a signed number:
// "0000000a/1--2" gives 10, "ffffffff" gives -1.
int32_t ReadGroupIdToInt(const std::string& id);
// Eight lower-case hexadecimal digits: 10 gives "0000000a".
std::string ReadGroupIdFromInt(int32_t id);

}  // namespace BAM
}  // namespace Helvix
