#include "io/evidence/FlncCounts.h"

#include <hxbam/csv/CsvReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <array>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {

using CsvReader = CSV::CsvReader;
using Row = std::map<std::string, std::string>;

// The "  file : " line of the table's errors, the path visible between
// double quotes.
std::string FileLine(const std::string& path) { return "  file : " + Utility::Quoted(path, '"'); }

// Why a sample name must be UTF-8 text.
constexpr std::string_view kSampleNamesInJson =
    "a sample name goes into the run's report, a JSON file, which holds UTF-8 text only";

// The id columns that name the three layouts, first in a table's header.
constexpr std::string_view kSingleSampleId = "hxid";
constexpr std::string_view kChainId = "superHXID";
constexpr std::string_view kDemuxId = "id";
constexpr std::array<std::string_view, 3> kIdColumns{kSingleSampleId, kChainId, kDemuxId};

std::string Layouts()
{
    return std::string{kSingleSampleId} +
           " (one sample: count_fl, optionally fl_assoc and cell_barcodes), " +
           std::string{kChainId} + " and " + std::string{kDemuxId} + " (one column per sample)";
}

// Ids shown in a warning before the rest are only counted.
constexpr std::size_t kIdsShown = 5;

// An id listed on two rows is read as the layout has always read it (one
// row kept), but not without a word: the counts of the other row are lost.
class RepeatedIds
{
public:
    void Note(const std::string& id)
    {
        if (all_.insert(id).second && shown_.size() < kIdsShown) shown_.push_back(id);
    }

    // One warning for the whole table; kept says which row stayed.
    void Warn(const std::string& path, std::string_view kept) const
    {
        if (all_.empty()) return;
        std::string ids;
        for (const std::string& id : shown_) {
            if (!ids.empty()) ids += ", ";
            ids += Utility::Quoted(id);
        }
        if (all_.size() > shown_.size())
            ids += " and " + std::to_string(all_.size() - shown_.size()) + " more";
        HX_LOG_WARN << "full-length counts " << Utility::VisibleText(path) << ": " << all_.size()
                    << (all_.size() == 1 ? " id is" : " ids are")
                    << " listed on more than one row, " << kept << " row of each kept: " << ids;
    }

private:
    // The first repeated ids in file order, and every one.
    std::vector<std::string> shown_;
    std::set<std::string> all_;
};

// Reads count cells as their leading whole number, which is how the table
// has always been read, but a count below 0 is refused (it would make a
// negative TPM and a log of nothing) and the cells whose text went on
// after the number are counted, so that a table of decimal counts (IsoQuant
// writes them) is not cut down to whole numbers without a word.
class CountCells
{
public:
    explicit CountCells(const CsvReader& reader) : reader_{reader} {}

    int32_t Read(const std::string& column, std::string_view text)
    {
        std::size_t read = 0;
        const int32_t value = reader_.ConvertCell(column, text, [&read](std::string_view cell) {
            return Utility::ToInt32Prefix(cell, read);
        });
        if (value < 0) {
            throw std::runtime_error("negative count " + Utility::Quoted(text) + " in column " +
                                     Utility::Quoted(column) + " (file " +
                                     Utility::Quoted(reader_.Filename()) + ", line " +
                                     std::to_string(reader_.LineNumber()) +
                                     "): full-length read counts are 0 or more");
        }
        if (!Utility::Trim(text.substr(read)).empty()) {
            if (dropped_++ == 0) {
                first_ = Utility::Quoted(text) + " on line " +
                         std::to_string(reader_.LineNumber()) + " read as " + std::to_string(value);
            }
        }
        return value;
    }

    // One warning for the whole table, however many cells.
    void Warn() const
    {
        if (dropped_ == 0) return;
        HX_LOG_WARN << "full-length counts " << Utility::VisibleText(reader_.Filename()) << ": "
                    << dropped_
                    << (dropped_ == 1 ? " cell was read as the whole number it begins with"
                                      : " cells were read as the whole number they begin with")
                    << ", the text after it dropped: " << first_
                    << (dropped_ == 1 ? "" : " (the first)");
    }

private:
    const CsvReader& reader_;
    int64_t dropped_ = 0;
    std::string first_;
};

// A first line of "#" (IsoQuant writes "#feature_id\tcount") is a comment
// to the table reader, so the line after it, the first row, was taken for
// the header: say so, or the message calls a row of counts a header.
std::string CommentedHeaderNote(const CsvReader& reader)
{
    if (reader.Comments().empty()) return {};
    return ". The line read as the header, line " + std::to_string(reader.LineNumber()) +
           ", looks like data: lines that start with '#' are comments, so the line '" +
           Utility::VisibleText(reader.Comments().back()) +
           "' before it was skipped as one; the header must not start with '#'";
}

// The delimiter is found from the header and the first two rows, which
// must agree on their column count. A ragged row among them makes them
// disagree on the header's own delimiter, so another one is taken (the
// header is then read whole, as one column) and the table looks like one
// of no known layout, though its header is right. When the header cut at
// one of the delimiters does start with a layout's id column, the rows are
// to blame: they are read with that delimiter, which refuses the ragged one
// as a ragged row further down is refused.
void RefuseRaggedFirstRows(const CsvReader& reader)
{
    const auto& header = reader.Header();
    std::string line;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) line += reader.Delimiter();
        line += header[i];
    }
    for (const char delimiter : CSV::kDelimiterCandidates) {
        const std::string_view first = std::string_view{line}.substr(0, line.find(delimiter));
        if (std::find(kIdColumns.begin(), kIdColumns.end(), first) == kIdColumns.end()) continue;
        CsvReader rows{reader.Filename(), delimiter};
        Row row;
        // The reader throws at the first ragged row.
        for (int sampled = 0; sampled < 2; ++sampled)
            if (!rows.GetNext(row)) break;
        return;
    }
}

bool HasColumn(const std::vector<std::string>& header, std::string_view name)
{
    return std::find(header.begin(), header.end(), name) != header.end();
}

class SingleSampleFlncCounts : public FlncCounts
{
public:
    explicit SingleSampleFlncCounts(CsvReader& reader)
    {
        const auto& header = reader.Header();
        if (!HasColumn(header, "count_fl")) {
            throw std::runtime_error(
                "Unrecognized flnc count file format, missing 'hxid'count_fl' \n" +
                FileLine(reader.Filename()));
        }
        // Barcodes are only meaningful together with their fl_assoc value,
        // so a table carrying just one of the two columns gets neither.
        const bool withCells = HasColumn(header, "fl_assoc") && HasColumn(header, "cell_barcodes");

        CountCells cells{reader};
        RepeatedIds repeated;
        const std::string idColumn{kSingleSampleId};
        Row row;
        while (reader.GetNext(row)) {
            FlncCount record;
            record.count = cells.Read("count_fl", row.at("count_fl"));
            if (withCells) {
                record.flAssoc = cells.Read("fl_assoc", row.at("fl_assoc"));
                record.cellBarcodes = NumberBarcodes(row.at("cell_barcodes"));
            }
            const std::string& id = row.at(idColumn);
            if (!counts.insert_or_assign(id, std::move(record)).second) repeated.Note(id);
        }
        cells.Warn();
        repeated.Warn(reader.Filename(), "the last");
        // The numbers live on in the stored texts; the table is only needed
        // while reading.
        barcodeNumbers = {};
    }

    bool IsSingleSample() const override { return true; }

    std::vector<std::string> Ids() const override
    {
        std::vector<std::string> ids;
        ids.reserve(counts.size());
        for (const auto& [id, record] : counts)
            ids.push_back(id);
        return ids;
    }

    std::vector<std::string> SampleNames() const override { return {}; }

    FlncCount Count(const std::string& id, const std::string&) const override
    {
        const auto it = counts.find(id);
        return it == counts.end() ? FlncCount{} : it->second;
    }

    bool Contains(const std::string& id) const override { return counts.contains(id); }

    int64_t Total(const std::string&) const override
    {
        int64_t sum = 0;
        for (const auto& [id, record] : counts)
            sum += record.count;
        return sum;
    }

private:
    // Barcode texts are long and repeat across records; each distinct one is
    // replaced by a small number in order of first appearance.
    std::string NumberBarcodes(const std::string& value)
    {
        if (value.empty() || value == "NA") return "NA";
        std::string out;
        std::string_view rest{value};
        while (true) {
            const size_t comma = rest.find(',');
            const std::string piece{rest.substr(0, comma)};
            auto [it, inserted] = barcodeNumbers.try_emplace(piece, nextBarcodeNumber);
            if (inserted) ++nextBarcodeNumber;
            out += std::to_string(it->second);
            if (comma == std::string_view::npos) break;
            out += ',';
            rest.remove_prefix(comma + 1);
        }
        return out;
    }

    std::map<std::string, FlncCount> counts;
    Utility::unordered_flat_map<std::string, int32_t> barcodeNumbers;
    int32_t nextBarcodeNumber = 1;
};

class MultiSampleFlncCounts : public FlncCounts
{
public:
    MultiSampleFlncCounts(CsvReader& reader, std::string_view idColumnName)
    {
        const std::string idColumn{idColumnName};
        const auto& header = reader.Header();
        for (std::size_t i = 0; i < header.size(); ++i) {
            const std::string& column = header[i];
            // An empty name (a delimiter left at the end of the header) is
            // no sample: its cells would fail as numbers, or count for
            // nothing.
            if (column.empty()) {
                throw std::runtime_error(
                    "flnc file header has an empty column: column " + std::to_string(i + 1) +
                    " of line " + std::to_string(reader.HeaderLineNumber()) +
                    " has no name, where a sample column needs one (a delimiter at the end of "
                    "the line makes such a column)\n" +
                    FileLine(reader.Filename()));
            }
            if (column == idColumn) continue;
            reader.RequireUtf8HeaderCell(i, kSampleNamesInJson);
            if (counts.count(column)) {
                throw std::runtime_error("Duplicate sample name found (" +
                                         Utility::VisibleText(column) + ")\n" +
                                         FileLine(reader.Filename()));
            }
            counts[column];
            sampleNames.push_back(column);
        }
        // Without a sample every cell would be dropped, and every count
        // read as 0.
        if (sampleNames.empty()) {
            std::string line;
            for (const std::string& column : header) {
                if (!line.empty()) line += reader.Delimiter();
                line += column;
            }
            throw std::runtime_error("flnc file has no sample column: its header is " +
                                     Utility::Quoted(line) + "; accepted are " + Layouts() + "\n" +
                                     FileLine(reader.Filename()));
        }

        CountCells cells{reader};
        RepeatedIds repeated;
        Row row;
        while (reader.GetNext(row)) {
            const std::string& id = row.at(idColumn);
            if (counts[sampleNames.front()].contains(id)) repeated.Note(id);
            for (const std::string& sample : sampleNames) {
                const std::string& value = row.at(sample);
                FlncCount record;
                if (value != "NA") {
                    record.count = cells.Read(sample, value);
                    record.flAssoc = 0;
                    record.cellBarcodes = std::string{};
                }
                // A repeated id keeps its first record.
                counts[sample].try_emplace(id, std::move(record));
            }
        }
        cells.Warn();
        repeated.Warn(reader.Filename(), "the first");

        for (const auto& [sample, records] : counts) {
            int64_t sum = 0;
            for (const auto& [id, record] : records)
                sum += record.count;
            totals[sample] = sum;
        }
    }

    bool IsSingleSample() const override { return false; }

    std::vector<std::string> Ids() const override
    {
        std::vector<std::string> ids;
        if (counts.empty()) return ids;
        for (const auto& [id, record] : counts.begin()->second)
            ids.push_back(id);
        return ids;
    }

    std::vector<std::string> SampleNames() const override { return sampleNames; }

    FlncCount Count(const std::string& id, const std::string& sample) const override
    {
        return counts.at(sample).at(id);
    }

    bool Contains(const std::string& id) const override
    {
        return !counts.empty() && counts.begin()->second.contains(id);
    }

    int64_t Total(const std::string& sample) const override { return totals.at(sample); }

private:
    std::map<std::string, std::map<std::string, FlncCount>> counts;
    std::vector<std::string> sampleNames;
    std::map<std::string, int64_t> totals;
};

// Two names for one reader, one per id column, so that the layout a table
// was read as stays visible in its type.
class ChainFlncCounts : public MultiSampleFlncCounts
{
public:
    explicit ChainFlncCounts(CsvReader& reader) : MultiSampleFlncCounts(reader, kChainId) {}
};

class DemuxFlncCounts : public MultiSampleFlncCounts
{
public:
    explicit DemuxFlncCounts(CsvReader& reader) : MultiSampleFlncCounts(reader, kDemuxId) {}
};

}  // namespace

std::unique_ptr<FlncCounts> MakeFlncCounts(const std::string& path)
{
    CsvReader reader{path};
    const auto& header = reader.Header();
    const std::string first = header.empty() ? std::string{} : header.front();
    if (first == kSingleSampleId) return std::make_unique<SingleSampleFlncCounts>(reader);
    if (first == kChainId) return std::make_unique<ChainFlncCounts>(reader);
    if (first == kDemuxId) return std::make_unique<DemuxFlncCounts>(reader);

    RefuseRaggedFirstRows(reader);
    throw std::runtime_error("could not determine flnc file format\n" + FileLine(path) +
                             "\nthe header's first column is '" + Utility::VisibleText(first) +
                             "'; accepted are " + Layouts() + CommentedHeaderNote(reader));
}

}  // namespace Transcript
}  // namespace Helvix
