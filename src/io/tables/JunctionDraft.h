#pragma once

// Junction rows made into table text as soon as their isoform is
// classified, with the one cell that the whole reference decides filled
// from a value later: RTS_junction, written as the row's own test says and
// replaced when the rows that share its isoform's id decide it together.
// Kept as text, a row takes a fraction of a record's memory while it waits.
//
// Every place in a line is known here only: the caller passes values. A
// draft serves one thread at a time.

#include "io/tables/Junction.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

class JunctionDraft
{
public:
    // Room for this many rows and bytes of text.
    void Reserve(std::size_t rows, std::size_t bytes);
    // Appends the row's line, without per-sample cells.
    void Add(const Junction& row);

    std::size_t Rows() const { return places_.size(); }
    std::size_t Bytes() const { return text_.size(); }

    // Cells of row `row`, valid until the draft changes.
    std::string_view Isoform(std::size_t row) const;
    std::string_view Chrom(std::size_t row) const;

    // Writes every row's RTS_junction anew from `rtsJunction`, one entry per
    // row in order, into `buffer`, which then trades places with the
    // draft's text (so that memory already in use is reused).
    void Complete(std::span<const std::optional<bool>> rtsJunction, std::string& buffer);

    // The rows' text, every line ending in a newline; the draft is then
    // empty.
    std::string TakeText();

private:
    // Where the line starts in the text, and where the cells read back
    // start within it, as the line's writer placed them.
    struct Places
    {
        uint32_t line = 0;
        uint32_t isoform = 0;
        uint32_t chrom = 0;
        uint32_t rts = 0;
    };

    // The line without its newline.
    std::string_view LineOf(std::size_t row) const;

    std::string text_;
    std::vector<Places> places_;
};

}  // namespace Transcript
}  // namespace Helvix
