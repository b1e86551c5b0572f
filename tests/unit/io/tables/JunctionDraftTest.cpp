#include "io/tables/Junction.h"
#include "io/tables/JunctionDraft.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

Junction Row(const std::string& isoform, const std::string& chrom, int32_t number,
             std::optional<bool> rts)
{
    Junction row;
    row.isoform = isoform;
    row.chrom = chrom;
    row.junction_number = JunctionNumberName(static_cast<uint32_t>(number));
    row.genomic_start_coord = 100 * number + 1;
    row.genomic_end_coord = 100 * number + 50;
    row.junction_category = JunctionCategory::novel;
    row.diff_to_Ref_start_site = -number;
    row.splice_site = "GTAG";
    row.canonical = number % 2 == 1;
    row.RTS_junction = rts;
    return row;
}

// The lines as a row of those values writes them, each with its newline.
std::string Lines(const std::vector<Junction>& rows)
{
    std::string text;
    for (const Junction& row : rows)
        text += row.ToLine({}) + "\n";
    return text;
}

// Rows added read as the table writes them, their isoform and chrom cells
// found by row; completed, every RTS_junction reads as the value given,
// whatever the length of the text it replaces, and the cells are found
// again in the new text.
TEST(JunctionDraft, RowsTakeTheirTemplateSwitchingLate)
{
    std::vector<Junction> rows{Row("PB.1.1", "chr1", 1, true), Row("PB.1.1", "chr1", 2, false),
                               Row("PB.12.3", "chrUn_KI270302v1", 1, false),
                               Row("PB.2", "c", 3, true)};
    JunctionDraft draft;
    draft.Reserve(rows.size(), 64);
    for (const Junction& row : rows)
        draft.Add(row);
    ASSERT_EQ(draft.Rows(), rows.size());
    EXPECT_EQ(draft.Bytes(), Lines(rows).size());
    EXPECT_EQ(draft.Isoform(2), "PB.12.3");
    EXPECT_EQ(draft.Chrom(2), "chrUn_KI270302v1");
    EXPECT_EQ(draft.Isoform(3), "PB.2");
    EXPECT_EQ(draft.Chrom(3), "c");

    const std::vector<std::optional<bool>> decided{std::nullopt, true, false, std::nullopt};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].RTS_junction = decided[i];
    std::string buffer = "reused";
    draft.Complete(decided, buffer);
    EXPECT_EQ(draft.Chrom(1), "chr1");
    EXPECT_EQ(draft.Isoform(3), "PB.2");
    EXPECT_EQ(draft.TakeText(), Lines(rows));
    EXPECT_EQ(draft.Rows(), 0U);
    EXPECT_EQ(draft.Bytes(), 0U);
}

TEST(JunctionDraft, CompletionWantsAValuePerRow)
{
    JunctionDraft draft;
    draft.Add(Row("PB.1.1", "chr1", 1, true));
    std::string buffer;
    const std::vector<std::optional<bool>> none;
    EXPECT_THROW(draft.Complete(none, buffer), std::logic_error);
}

TEST(JunctionDraft, CellTexts)
{
    EXPECT_EQ(RtsJunctionCellText(true), "TRUE");
    EXPECT_EQ(RtsJunctionCellText(false), "FALSE");
    EXPECT_EQ(RtsJunctionCellText(std::nullopt), "?????");
    JunctionCellStarts starts{};
    std::string line = "kept\t";
    Row("PB.1.1", "chr1", 1, true).AppendLine({}, line, &starts);
    EXPECT_EQ(starts[static_cast<std::size_t>(JunctionColumn::isoform)], 0U);
    EXPECT_EQ(starts[static_cast<std::size_t>(JunctionColumn::chrom)], 7U);
    EXPECT_EQ(std::string_view{line}.substr(5).substr(
                  starts[static_cast<std::size_t>(JunctionColumn::RTS_junction)], 5),
              "TRUE\t");
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
