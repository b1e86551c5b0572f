/*
 * Turns classification records into tab-separated lines and back, through one row of named cells
 * shared by the codec and the formatter. The formatter's constructor makes the cells and keeps
 * pointers to them in header order; formatting has the codec fill the cells and then joins them,
 * and parsing fills them from a line before the codec decodes them. The writer takes its header
 * from such a formatter and passes the finished lines to a CsvWriter until it is closed.
 */
#include "io/tables/ClassificationWriter.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace Helvix {
namespace Transcript {

ClassificationFormatter::ClassificationFormatter(std::vector<std::string> sampleNames)
    : codec_{MakeClassificationCodec(ClassificationVersion::V3, std::move(sampleNames))}
{
    const std::vector<std::string> header = codec_->Header();
    // All cells are made before the loop below takes their addresses, so no insertion comes after
    // the first pointer.
    for (const auto& name : header)
        row_[name].clear();
    columns_.reserve(header.size());
    for (const auto& name : header)
        columns_.push_back(&row_.at(name));
    codec_->BindRow(row_);
}

void ClassificationFormatter::Format(Classification& record, std::string& line)
{
    FormatInto(record, line, nullptr);
}

void ClassificationFormatter::Format(Classification& record, std::string& line,
                                     std::vector<uint32_t>& cellStarts)
{
    cellStarts.resize(columns_.size());
    FormatInto(record, line, cellStarts.data());
}

void ClassificationFormatter::FormatInto(Classification& record, std::string& line,
                                         uint32_t* cellStarts)
{
    // Encoding comes before the line is cleared, so a record that fails to encode leaves the
    // caller's line as it was.
    codec_->Encode(record, row_);
    line.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) line += '\t';
        // Taken after the tab, so that it is the cell's own start: the cells "ab" and "c" give the
        // starts 0 and 3.
        if (cellStarts) cellStarts[i] = static_cast<uint32_t>(line.size());
        line += *columns_[i];
    }
}

void ClassificationFormatter::Parse(std::string_view line, Classification& record)
{
    std::size_t column = 0;
    while (true) {
        const std::size_t end = line.find('\t');
        // Surplus cells are counted but not stored, so the error below can give the line's real
        // number of columns. An empty line counts as one column.
        if (column < columns_.size()) columns_[column]->assign(line.substr(0, end));
        ++column;
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    // Checked before decoding: with too few cells, the row would still hold values of an earlier
    // record in the remaining columns.
    if (column != columns_.size()) {
        throw std::runtime_error{"classification line of " + std::to_string(column) +
                                 " columns, expected " + std::to_string(columns_.size())};
    }
    codec_->Decode(row_, record);
}

ClassificationWriter::ClassificationWriter(const std::filesystem::path& path,
                                           std::vector<std::string> sampleNames,
                                           Utility::Publication* publication)
    : formatter_{std::move(sampleNames)}
{
    writer_ = std::make_unique<CSV::CsvWriter>(path.string(), formatter_.Header(), '\t',
                                               std::vector<std::string>{}, publication);
}

void ClassificationWriter::Write(Classification& record)
{
    formatter_.Format(record, line_);
    writer_->WriteLine(line_);
}

void ClassificationWriter::WriteLine(std::string_view line) { writer_->WriteLine(line); }

void ClassificationWriter::Close() { writer_->Close(); }

}  // namespace Transcript
}  // namespace Helvix
