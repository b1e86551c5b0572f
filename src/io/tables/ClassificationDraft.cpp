/*
 * Turns classified records into tab-separated lines before all their cells are settled, and keeps
 * byte offsets into those lines so the open cells can be filled without formatting a row twice.
 * Add appends a line and notes its places, Complete then writes the late cells and moves the
 * places along, and the offset from SampleRowOf lets Write put the per-sample cells back. A place
 * counts from the start of its line, while the line's own start counts from the start of the whole
 * text. Both are 32 bits wide, so a draft's text has to stay below 4 GiB.
 */
#include "io/tables/ClassificationDraft.h"

#include "io/tables/ClassificationCodec.h"
#include "io/tables/TableNumbers.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

// A name the header lacks throws, so a renamed column stops the formatter's constructor before a
// row is formatted with a wrong place.
std::size_t ColumnOf(const std::vector<std::string>& header, std::string_view name)
{
    const auto found = std::find(header.begin(), header.end(), name);
    if (found == header.end()) throw std::logic_error{"no " + std::string{name} + " column"};
    return static_cast<std::size_t>(found - header.begin());
}

// The cell that starts at `start` of a line, up to the next tab.
std::string_view CellFrom(std::string_view line, std::size_t start)
{
    line.remove_prefix(start);
    // The last cell has no tab after it: find then gives npos and substr takes the rest of the
    // line.
    return line.substr(0, line.find('\t'));
}

}  // namespace

ClassificationDraftFormatter::ClassificationDraftFormatter(std::vector<std::string> sampleNames)
    : formatter_{std::move(sampleNames)}
{
    const std::vector<std::string> header = formatter_.Header();
    columns_.gene = ColumnOf(header, "associated_gene");
    columns_.transcript = ColumnOf(header, "associated_transcript");
    columns_.rtsStage = ColumnOf(header, "RTS_stage");
    columns_.allCanonical = ColumnOf(header, "all_canonical");
    columns_.bite = ColumnOf(header, "bite");
    columns_.fsmClass = ColumnOf(header, "FSM_class");
    if (std::find(header.begin(), header.end(), "cell_barcodes") != header.end())
        columns_.cellBarcodes = ColumnOf(header, "cell_barcodes");
    const std::vector<std::string>& samples = formatter_.SampleNames();
    if (!samples.empty()) {
        // Each sample's count, TPM and its logarithm, side by side.
        columns_.firstSampleCell = ColumnOf(header, "FL." + samples.front());
        // With two samples this is 6: if the first per-sample cell is column 30, the block covers
        // 30 to 35 and column 36 follows it.
        columns_.sampleCells = 3 * samples.size();
    }
    // The late cells around the per-sample ones, as Complete relies on,
    // and the transcript beside the gene, as SampleRow does.
    if (columns_.transcript != columns_.gene + 1) throw std::logic_error{"transcript cell moved"};
    // AppendCompleted moves the per-sample place after writing all_canonical and before bite, and
    // subtracts the block from bite's column. A block elsewhere would make both wrong.
    if (columns_.sampleCells > 0 &&
        !(columns_.allCanonical < columns_.firstSampleCell &&
          columns_.firstSampleCell + columns_.sampleCells <= columns_.bite)) {
        throw std::logic_error{"per-sample cells out of their place"};
    }
}

void ClassificationDraft::Reserve(std::size_t rows, std::size_t bytes)
{
    places_.reserve(rows);
    text_.reserve(bytes);
}

void ClassificationDraft::Add(ClassificationDraftFormatter& formatter, Classification& record)
{
    // The columns come from the first row's formatter and hold for all later rows, so every
    // formatter used on one draft needs the same sample names.
    if (places_.empty()) columns_ = formatter.columns_;
    Places& places = places_.emplace_back();
    // Absence is kept as a flag because the cell's text can't tell it: a gene really named "NA"
    // would read the same.
    places.noGene = !record.associated_gene && record.associated_genes.empty();
    places.noTranscript = !record.associated_transcript && record.associated_transcripts.empty();
    // A letter in its place, rewritten once the whole reference is in.
    record.FSM_class = FsmClass::A;
    std::string& line = formatter.line_;
    formatter.formatter_.Format(record, line, formatter.cells_);
    const std::vector<uint32_t>& cells = formatter.cells_;

    places.line = static_cast<uint32_t>(text_.size());
    // A cell ends one byte, its tab, before the next one starts: with the second cell at 7, the id
    // is 6 bytes long.
    places.idLength = cells[1] - 1;
    places.gene = cells[columns_.gene];
    places.geneLength = cells[columns_.gene + 1] - 1 - places.gene;
    places.transcript = cells[columns_.transcript];
    uint32_t leftOut = 0;  // bytes of per-sample cells before the cells after them
    if (columns_.sampleCells > 0) {
        const uint32_t from = cells[columns_.firstSampleCell];
        const uint32_t to = cells[columns_.firstSampleCell + columns_.sampleCells];
        places.sampleCells = from;
        // Each left-out cell goes with its own tab, so the cells on both sides stay one tab apart.
        // If the block takes 12 bytes, a cell at 340 of the full line stands at 328 here.
        leftOut = to - from;
        text_.append(line, 0, from);
        text_.append(line, to);
    } else {
        text_ += line;
    }
    text_ += '\n';
    places.fsmClass = cells[columns_.fsmClass] - leftOut;
    if (columns_.cellBarcodes) places.cellBarcodes = cells[*columns_.cellBarcodes] - leftOut;
}

std::string_view ClassificationDraft::LineOf(std::size_t row) const
{
    const std::size_t start = places_[row].line;
    // Lines lie in row order without gaps, so the next line's start less the newline ends this
    // one: starts 0 and 40 give row 0 39 bytes.
    const std::size_t end = row + 1 < places_.size() ? places_[row + 1].line : text_.size();
    return std::string_view{text_}.substr(start, end - 1 - start);
}

std::string_view ClassificationDraft::Id(std::size_t row) const
{
    return std::string_view{text_}.substr(places_[row].line, places_[row].idLength);
}

std::string_view ClassificationDraft::GeneCell(std::size_t row) const
{
    const Places& places = places_[row];
    return std::string_view{text_}.substr(places.line + places.gene, places.geneLength);
}

std::optional<std::string_view> ClassificationDraft::Gene(std::size_t row) const
{
    if (places_[row].noGene) return std::nullopt;
    return GeneCell(row);
}

std::optional<std::string_view> ClassificationDraft::Transcript(std::size_t row) const
{
    if (places_[row].noTranscript) return std::nullopt;
    return CellFrom(LineOf(row), places_[row].transcript);
}

std::optional<std::string_view> ClassificationDraft::CellBarcodes(std::size_t row) const
{
    if (!columns_.cellBarcodes) return std::nullopt;
    return CellFrom(LineOf(row), places_[row].cellBarcodes);
}

void ClassificationDraft::Complete(std::span<const LateCells> cells, std::string& buffer)
{
    // Cells are matched to rows by position alone, so a differing count is refused before any text
    // changes.
    if (cells.size() != places_.size()) throw std::logic_error{"late cells of other rows"};
    // Without a new name or merged flags only FSM_class changes, a letter
    // for a letter.
    const bool inPlace = std::none_of(cells.begin(), cells.end(), [](const LateCells& late) {
        return late.novelGene || late.mergedFlags;
    });
    if (inPlace) {
        for (std::size_t row = 0; row < places_.size(); ++row)
            text_[places_[row].line + places_[row].fsmClass] =
                FsmClassLetter(cells[row].fsmClass).front();
        return;
    }
    buffer.clear();
    buffer.reserve(text_.size() + places_.size() * 8);
    for (std::size_t row = 0; row < places_.size(); ++row)
        AppendCompleted(row, cells[row], buffer);
    // The swap waits for the last row, since each row is still read from the old text while the
    // new one grows.
    text_.swap(buffer);
}

void ClassificationDraft::AppendCompleted(std::size_t row, const LateCells& late, std::string& out)
{
    Places& places = places_[row];
    const std::string_view line = LineOf(row);
    const std::size_t start = out.size();
    // The line is copied up to each late cell and the cell written anew;
    // `consumed` is how far the line is done, at the end of cell `column`.
    std::size_t consumed = 0;
    std::size_t column = 0;
    // How much longer the new line is up to here.
    const auto shift = [&] {
        // If "NA" becomes a name of 10 bytes, this is 8 right after the gene, and a transcript
        // cell at 50 moves to 58. It is signed because a cell may also get shorter.
        return static_cast<int64_t>(out.size() - start) - static_cast<int64_t>(consumed);
    };
    const auto moved = [](uint32_t place, int64_t by) {
        return static_cast<uint32_t>(static_cast<int64_t>(place) + by);
    };
    // Cells after the gene are found by their tabs.
    const auto replace = [&](std::size_t target, std::string_view text) {
        // Starting from the end of cell `column`, each pass steps behind one more tab, so `at`
        // ends on the first byte of `target`. Targets have to be given from left to right, as the
        // line is only searched forward.
        std::size_t at = consumed;
        for (std::size_t c = column; c < target; ++c)
            at = line.find('\t', at) + 1;
        out.append(line.substr(consumed, at - consumed));
        out.append(text);
        consumed = std::min(line.find('\t', at), line.size());
        column = target;
    };

    std::string name;
    std::string_view gene = line.substr(places.gene, places.geneLength);
    if (late.novelGene) {
        name = NovelGeneName(*late.novelGene);
        gene = name;
        // From here on Gene returns the new name instead of nothing.
        places.noGene = false;
    }
    out.append(line.substr(0, places.gene));
    out.append(gene);
    consumed = places.gene + places.geneLength;
    column = columns_.gene;
    places.geneLength = static_cast<uint32_t>(gene.size());
    places.transcript = moved(places.transcript, shift());

    if (late.mergedFlags) {
        replace(columns_.rtsStage, RtsStageCellText(late.mergedFlags->rtsStage));
        replace(columns_.allCanonical, AllCanonicalCellText(late.mergedFlags->allCanonical));
    }
    // Taken between all_canonical and bite, so it counts just the changes before the block:
    // RTS_stage from "FALSE" to "TRUE" and all_canonical from "canonical" to "noncanonical" move
    // it by -1 + 3 = 2.
    places.sampleCells = moved(places.sampleCells, shift());
    // The columns were counted in a full line, but this one lacks the per-sample cells: with 6 of
    // them, bite's column 40 is the 34th here.
    if (late.mergedFlags)
        replace(columns_.bite - columns_.sampleCells, FlagCellText(late.mergedFlags->bite));

    // The old place is kept aside, as it still indexes the old line after the stored one has
    // moved.
    const uint32_t fsmClass = places.fsmClass;
    out.append(line.substr(consumed, fsmClass - consumed));
    consumed = fsmClass;
    places.fsmClass = moved(fsmClass, shift());
    out.append(FsmClassLetter(late.fsmClass));
    consumed = fsmClass + 1;  // the placeholder is a letter too
    out.append(line.substr(consumed));
    consumed = line.size();
    // The whole line is consumed by now, so the shift is its full change in length, which holds
    // for any cell after FSM_class.
    places.cellBarcodes = moved(places.cellBarcodes, shift());
    // Set last and in ascending row order: LineOf needed the old start for this row, and for the
    // row before it as its end.
    places.line = static_cast<uint32_t>(start);
    out += '\n';
}

ClassificationDraft::SampleRow ClassificationDraft::SampleRowOf(std::size_t row) const
{
    const Places& places = places_[row];
    SampleRow sampleRow;
    sampleRow.sampleCells_ = places.sampleCells;
    sampleRow.geneColumn_ = static_cast<uint16_t>(columns_.gene);
    return sampleRow;
}

std::string ClassificationDraft::TakeText()
{
    // Swapping with an empty vector gives its memory back, which clear() would not.
    std::vector<Places>{}.swap(places_);
    return std::exchange(text_, {});
}

void ClassificationDraft::SampleRow::Write(std::string_view line,
                                           std::span<const SampleCells> cells,
                                           std::string& out) const
{
    // The kept part ends in a tab and each cell written below brings its own, so the rest of the
    // line follows on without a further separator.
    out.assign(line.substr(0, sampleCells_));
    for (const SampleCells& sample : cells) {
        AppendInt(out, sample.count);
        out += '\t';
        AppendFixed(out, sample.tpm);
        out += '\t';
        AppendOptionalDecimalCell(out, sample.tpmLog10);
        out += '\t';
    }
    out.append(line.substr(sampleCells_));
}

std::string_view ClassificationDraft::SampleRow::GeneCell(std::string_view line) const
{
    // Both cells come early in the line: they are found by their tabs
    // rather than kept as places for every row of the run.
    std::size_t start = 0;
    // Each pass moves behind the next tab: for column 2 of a line with cells a, b and c, `start`
    // goes from 0 to 2 to 4.
    for (uint16_t column = 0; column < geneColumn_; ++column)
        start = line.find('\t', start) + 1;
    return CellFrom(line, start);
}

std::string_view ClassificationDraft::SampleRow::TranscriptCell(std::string_view line) const
{
    const std::string_view gene = GeneCell(line);
    // The gene's view points into `line`, so the pointer difference is its offset; adding its size
    // and the tab gives the next cell, which the formatter's constructor checked to be the
    // transcript.
    return CellFrom(line, static_cast<std::size_t>(gene.data() - line.data()) + gene.size() + 1);
}

}  // namespace Transcript
}  // namespace Helvix
