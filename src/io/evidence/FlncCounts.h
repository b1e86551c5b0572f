#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// Full-length read count of one isoform.
struct FlncCount
{
    int32_t count = 0;
    std::optional<int32_t> flAssoc;
    // Comma-separated barcode numbers, or "NA".
    std::optional<std::string> cellBarcodes;

    friend bool operator==(const FlncCount&, const FlncCount&) = default;
};

// Full-length read counts per isoform id, read from a count table in one of
// three layouts (single-sample "hxid", chain "superHXID", demux "id").
// Immutable once built, so classification threads query it without locks.
class FlncCounts
{
public:
    virtual ~FlncCounts() = default;

    virtual bool IsSingleSample() const = 0;
    // Every id of the table, ascending.
    virtual std::vector<std::string> Ids() const = 0;
    // The sample columns in header order; empty for a single-sample table.
    virtual std::vector<std::string> SampleNames() const = 0;
    // A single-sample table ignores the sample and answers an unknown id
    // with the zero record; a multi-sample table throws std::out_of_range
    // for an unknown sample or id.
    virtual FlncCount Count(const std::string& id, const std::string& sample) const = 0;
    // Whether the table lists the id.
    virtual bool Contains(const std::string& id) const = 0;
    // The sample's reads over all ids, in 64 bits: a single count may
    // already fill an int32.
    virtual int64_t Total(const std::string& sample) const = 0;
};

// Reads a count table, choosing the layout by its first header column. A
// ragged row among the first two, which hides the table's delimiter, is
// refused as the table reader refuses a ragged row anywhere.
// Count cells are read as the whole number they begin with; a negative
// count, and a multi-sample header without a sample column, are refused
// naming the file, and cells whose text went on after the number ("2.50",
// "1e3") are counted in one warning for the table.
std::unique_ptr<FlncCounts> MakeFlncCounts(const std::string& path);

}  // namespace Transcript
}  // namespace Helvix
