#pragma once

// Classification rows made into table text as soon as their isoforms are
// classified, with the cells that only the whole reference or the whole run
// decides left to be filled from values later. Kept as text, a row takes a
// fraction of a record's memory while it waits. The late cells:
//
//   associated_gene  a novel gene's name, from its run-wide number
//   FSM_class        a letter, "A" until filled
//   RTS_stage, all_canonical, bite
//                    as the row's own junctions say, replaced when the rows
//                    that share its id decide them together
//   FL.<sample>, FL_TPM.<sample>, FL_TPM.<sample>_log10
//                    left out of the text of a several-samples table until
//                    the run's totals are known (SampleRow writes them)
//
// Every cell text and every place in a line is known here only: the caller
// passes values. A draft and its formatter serve one thread at a time.

#include "io/tables/CategoryNames.h"
#include "io/tables/Classification.h"
#include "io/tables/ClassificationWriter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// Formats the rows of drafts: a ClassificationFormatter and the places of
// the late cells in its lines. Making one costs about as much as formatting
// a chunk of rows, so a thread keeps its own.
class ClassificationDraftFormatter
{
public:
    explicit ClassificationDraftFormatter(std::vector<std::string> sampleNames);

    const std::vector<std::string>& SampleNames() const { return formatter_.SampleNames(); }

    // The columns of the late cells and of those read back, by their place
    // in a full line; the per-sample cells are left out of a draft's.
    struct Columns
    {
        std::size_t gene = 0;
        std::size_t transcript = 0;
        std::size_t rtsStage = 0;
        std::size_t allCanonical = 0;
        std::size_t bite = 0;
        std::size_t fsmClass = 0;
        std::optional<std::size_t> cellBarcodes;
        std::size_t firstSampleCell = 0;
        std::size_t sampleCells = 0;  // 0 for a single-sample table
    };

private:
    friend class ClassificationDraft;

    ClassificationFormatter formatter_;
    std::string line_;
    std::vector<uint32_t> cells_;
    Columns columns_;
};

// The late cells of one row, as values.
struct LateCells
{
    FsmClass fsmClass = FsmClass::A;
    // The run-wide number of the row's novel gene, which names it.
    std::optional<int32_t> novelGene;
    // Set when the rows sharing the row's id decide its flags together:
    // they replace those it was formatted with.
    struct Flags
    {
        std::optional<bool> rtsStage;
        std::optional<bool> allCanonical;
        std::optional<bool> bite;
    };
    std::optional<Flags> mergedFlags;
};

// The per-sample cells of one row of a several-samples table.
struct SampleCells
{
    int32_t count = 0;
    float tpm = 0.0f;
    std::optional<float> tpmLog10;  // "NA" when absent
};

// A sample's cells for `count` of its `total` reads: transcripts per
// million, and their logarithm unless 0; a sample without reads has TPM 0
// everywhere rather than 0/0. `Real` is the precision of the arithmetic:
// classify's tables were made in single precision and filter's in double
// (rounded to float as stored), and each keeps its own bytes.
template <typename Real>
SampleCells SampleCellsOf(int32_t count, int64_t total)
{
    const Real tpm =
        total == 0 ? Real{0} : static_cast<Real>(count) * Real{1000000} / static_cast<Real>(total);
    return {
        count, static_cast<float>(tpm),
        tpm != Real{0} ? std::optional<float>{static_cast<float>(std::log10(tpm))} : std::nullopt};
}

class ClassificationDraft
{
public:
    // Where a complete row of a several-samples table takes its per-sample
    // cells within its line: kept beside the line (which may go to a file
    // meanwhile) until the run's totals are known, for every row of a run,
    // so it holds no more than that.
    class SampleRow
    {
    public:
        // The line with its per-sample cells, one entry per sample in the
        // table's order, into `out` (without a newline).
        void Write(std::string_view line, std::span<const SampleCells> cells,
                   std::string& out) const;
        // The gene and transcript cells as written ("NA" included).
        std::string_view GeneCell(std::string_view line) const;
        std::string_view TranscriptCell(std::string_view line) const;

    private:
        friend class ClassificationDraft;
        uint32_t sampleCells_ = 0;
        uint16_t geneColumn_ = 0;  // the transcript's is the next one
    };

    // Room for this many rows and bytes of text.
    void Reserve(std::size_t rows, std::size_t bytes);
    // Appends the record's row, its FSM_class a placeholder until filled and
    // without per-sample cells; the record's other fields as they are
    // (encoding may store its joined gene and transcript sets).
    void Add(ClassificationDraftFormatter& formatter, Classification& record);

    std::size_t Rows() const { return places_.size(); }
    std::size_t Bytes() const { return text_.size(); }

    // Cells of row `row`, valid until the draft changes. A novel gene's
    // name is there once it is filled.
    std::string_view Id(std::size_t row) const;
    std::string_view GeneCell(std::size_t row) const;
    // Nothing when the row has no associated gene (the cell reads "NA");
    // likewise for the transcript and for a table without cell_barcodes.
    std::optional<std::string_view> Gene(std::size_t row) const;
    std::optional<std::string_view> Transcript(std::size_t row) const;
    std::optional<std::string_view> CellBarcodes(std::size_t row) const;

    // Fills every row's late cells from `cells`, one entry per row in order.
    // Letters are written in place; when a cell changes its length the text
    // is written anew into `buffer`, which then trades places with the
    // draft's text (so that memory already in use is reused). Once.
    void Complete(std::span<const LateCells> cells, std::string& buffer);

    // After Complete: where row `row` takes its per-sample cells.
    SampleRow SampleRowOf(std::size_t row) const;

    // The rows' text, every line ending in a newline; the draft is then
    // empty.
    std::string TakeText();

private:
    struct Places
    {
        uint32_t line = 0;  // where the line starts in the text
        // Within the line:
        uint32_t idLength = 0;
        uint32_t gene = 0;
        uint32_t geneLength = 0;
        uint32_t transcript = 0;
        uint32_t fsmClass = 0;
        uint32_t cellBarcodes = 0;
        uint32_t sampleCells = 0;  // where per-sample cells go (several samples)
        bool noGene = false;
        bool noTranscript = false;
    };

    std::string_view LineOf(std::size_t row) const;
    void AppendCompleted(std::size_t row, const LateCells& cells, std::string& out);

    ClassificationDraftFormatter::Columns columns_;  // of the rows added
    std::string text_;
    std::vector<Places> places_;
};

}  // namespace Transcript
}  // namespace Helvix
