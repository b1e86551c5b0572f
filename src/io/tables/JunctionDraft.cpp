/*
 * Holds junction rows as finished lines in one text, so that their RTS_junction cells can be
 * filled in after all rows are added. Beside the text it keeps, for each row, where the line
 * starts and where three of its cells start within the line. Rows are added first and can be read
 * back by index; completion then rewrites the text with the decided cells, and taking the text
 * empties the draft.
 */
#include "io/tables/JunctionDraft.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// A cell from `start` to the next tab (or the end of the line).
std::string_view DraftCell(std::string_view line, std::size_t start)
{
    const std::size_t end = line.find('\t', start);
    return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

// Completion rewrites the RTS_junction cell, which moves the cells after
// it; the cells read back by row stay where the line's writer put them.
static_assert(JunctionColumn::isoform < JunctionColumn::RTS_junction &&
              JunctionColumn::chrom < JunctionColumn::RTS_junction);

uint32_t StartOf(const JunctionCellStarts& starts, JunctionColumn column)
{
    return starts[static_cast<std::size_t>(column)];
}

uint32_t DraftPlace(std::size_t at)
{
    // Places are kept small: a chunk's text stays far below 4 GiB.
    if (at > std::numeric_limits<uint32_t>::max())
        throw std::length_error{"junction rows beyond 4 GiB in one draft"};
    return static_cast<uint32_t>(at);
}

}  // namespace

void JunctionDraft::Reserve(std::size_t rows, std::size_t bytes)
{
    places_.reserve(rows);
    text_.reserve(bytes);
}

void JunctionDraft::Add(const Junction& row)
{
    const std::size_t line = text_.size();
    JunctionCellStarts starts{};
    // No samples are listed, so the line ends after the three totals, which still cover the row's
    // whole coverage.
    row.AppendLine({}, text_, &starts);
    text_ += '\n';
    // Only the line's place counts from the start of the text; the cells' places count from the
    // line, so they stay right when the line moves.
    places_.push_back({DraftPlace(line), StartOf(starts, JunctionColumn::isoform),
                       StartOf(starts, JunctionColumn::chrom),
                       StartOf(starts, JunctionColumn::RTS_junction)});
    // Called only for its check: a row that starts below the limit may still end beyond it.
    DraftPlace(text_.size());
}

std::string_view JunctionDraft::LineOf(std::size_t row) const
{
    const std::size_t start = places_[row].line;
    const std::size_t end = row + 1 < places_.size() ? places_[row + 1].line : text_.size();
    // The 1 taken off is the newline: in "ab\ncd\n" the lines start at 0 and 3, and the first one
    // has 3 - 0 - 1 = 2 characters.
    return std::string_view{text_}.substr(start, end - start - 1);
}

std::string_view JunctionDraft::Isoform(std::size_t row) const
{
    return DraftCell(LineOf(row), places_[row].isoform);
}

std::string_view JunctionDraft::Chrom(std::size_t row) const
{
    return DraftCell(LineOf(row), places_[row].chrom);
}

void JunctionDraft::Complete(std::span<const std::optional<bool>> rtsJunction, std::string& buffer)
{
    if (rtsJunction.size() != places_.size())
        throw std::logic_error{"junction cells for another number of rows"};
    buffer.clear();
    buffer.reserve(text_.size() + places_.size());
    for (std::size_t row = 0; row < places_.size(); ++row) {
        Places& places = places_[row];
        const std::string_view line = LineOf(row);
        const std::string_view cell = DraftCell(line, places.rts);
        const std::size_t start = buffer.size();
        buffer.append(line.substr(0, places.rts));
        buffer.append(RtsJunctionCellText(rtsJunction[row]));
        buffer.append(line.substr(places.rts + cell.size()));
        buffer += '\n';
        // Changed only after the old line is copied. LineOf reads the old text by the old places
        // of this row and the next, so the rows have to be handled in ascending order.
        places.line = DraftPlace(start);
    }
    // The caller gets the old text's storage in exchange and can pass it in again for another
    // draft.
    text_.swap(buffer);
}

std::string JunctionDraft::TakeText()
{
    // Swapping with an empty vector gives the memory back, which clear() would keep.
    std::vector<Places>{}.swap(places_);
    return std::exchange(text_, {});
}

}  // namespace Transcript
}  // namespace Helvix
