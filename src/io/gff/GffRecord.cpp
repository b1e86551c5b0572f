#include "io/gff/GffRecord.h"

#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace Helvix {
namespace Transcript {

bool ReadPlainCoordinate(std::string_view text, int32_t& value)
{
    if (text.empty() || text.size() > 9) return false;
    int32_t digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        digits = digits * 10 + (c - '0');
    }
    value = digits;
    return true;
}

namespace {

// The README section that tells every input layout; the prepare tool's help
// points to the same place.
constexpr const char* DocumentationLine =
    "See format documentation at README.md (section \"Input formats\")";

// The most of a record, or of a piece of one, that a message quotes. A whole
// line could be a megabyte (a runaway attribute column, a binary file read
// as text) and would bury the reason under it.
constexpr std::size_t QuoteLimit = 200;

// The set lookups run once per line, so they compare views against the few
// names directly instead of building a std::string key.
bool InSet(const std::set<std::string>& names, std::string_view type)
{
    for (const auto& name : names) {
        if (name == type) {
            return true;
        }
    }
    return false;
}

// Reads a score as std::stof reads the number (a leading number is enough;
// hexadecimal constants such as 0x1p3, "inf", "-Infinity" and "nan"
// included), but through double, so that a value too small for a normal
// float (1e-40) keeps its nearest float instead of failing as stof's
// underflow would. Nothing when there is no number, or when a finite value
// does not fit a float or rounds to zero from a non-zero value.
std::optional<float> ReadScore(std::string_view text)
{
    const auto value = Utility::TryDouble(text);
    if (!value) {
        return std::nullopt;
    }
    if (std::isfinite(*value) && std::fabs(*value) > FLT_MAX) {
        return std::nullopt;
    }
    const auto narrow = static_cast<float>(*value);
    if (narrow == 0.0f && *value != 0.0) {
        return std::nullopt;
    }
    return narrow;
}

// A coordinate as Utility::TryInt32 reads it. Nearly every one is a few
// plain digits, read at once; anything else (signs, spaces, what follows
// the digits, too many of them) takes the general reading.
std::optional<int32_t> Coordinate(std::string_view text)
{
    int32_t value = 0;
    if (ReadPlainCoordinate(text, value)) return value;
    return Utility::TryInt32(text);
}

// Parses the value of one attribute piece: "key value", "key \"value\"" or
// "key=value". Errors name the whole line, which is what the user can find.
std::string_view ParseRecordId(std::string_view piece, std::string_view line)
{
    // Exactly one separator, a space or an equals sign, between key and value.
    const auto separates = [](char c) { return c == ' ' || c == '='; };
    std::size_t separator = 0;
    while (separator < piece.size() && !separates(piece[separator]))
        ++separator;
    bool another = false;
    for (std::size_t i = separator + 1; i < piece.size(); ++i)
        another |= separates(piece[i]);
    if (separator == piece.size() || another) {
        throw GffRecordException{
            "cannot determine key/value pair for ID: " + Utility::VisibleText(piece, QuoteLimit),
            std::string{line}};
    }
    const std::string_view value = piece.substr(separator + 1);
    if (value.empty()) {
        throw GffRecordException{"empty record ID", std::string{line}};
    }
    const bool opens = value.front() == '"';
    const bool closes = value.back() == '"';
    if (value.size() >= 2 && opens && closes) {
        const std::string_view inner = value.substr(1, value.size() - 2);
        if (inner.empty()) {
            throw GffRecordException{"empty record ID", std::string{line}};
        }
        return inner;
    }
    if (opens || closes) {
        throw GffRecordException{
            "mismatched quotes on ID: " + Utility::VisibleText(value, QuoteLimit),
            std::string{line}};
    }
    return value;
}

}  // namespace

GffFeatureKind FeatureKindOf(std::string_view type)
{
    // Exons first: most lines are exons.
    if (InSet(ExonTypes, type)) return GffFeatureKind::EXON;
    if (InSet(TranscriptTypes, type)) return GffFeatureKind::TRANSCRIPT;
    if (InSet(GeneTypes, type)) return GffFeatureKind::GENE;
    return GffFeatureKind::OTHER;
}

GffRecord GffRecord::FromLine(std::string line, GffGeneNameRequired geneNameRequired)
{
    return ParseLine(line, geneNameRequired);
}

GffRecord GffRecord::ParseLine(std::string_view line, GffGeneNameRequired geneNameRequired)
{
    GffRecord record;
    ParseLine(line, geneNameRequired, record);
    return record;
}

namespace {

void ParseLineView(std::string_view line, GffGeneNameRequired geneNameRequired, GffLineView& view,
                   GffAttributeMemo* memo)
{
    const std::string_view trimmed = Utility::Trim(line);

    // Runs of tabs are one separator, so no column is ever empty.
    std::array<std::string_view, 9> columns;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        // The first eight columns are a few bytes each: a plain loop finds
        // their ends sooner than a search call per column.
        std::size_t tab = pos;
        if (count < 8) {
            while (tab < trimmed.size() && trimmed[tab] != '\t')
                ++tab;
            if (tab == trimmed.size()) tab = std::string_view::npos;
        } else {
            tab = trimmed.find('\t', pos);
        }
        const std::size_t stop = tab == std::string_view::npos ? trimmed.size() : tab;
        if (count < columns.size()) {
            columns[count] = trimmed.substr(pos, stop - pos);
        }
        ++count;
        if (tab == std::string_view::npos) {
            break;
        }
        pos = tab + 1;
        while (pos < trimmed.size() && trimmed[pos] == '\t') {
            ++pos;
        }
    }
    if (count != 9) {
        throw GffRecordException{
            "improper number of fields - required: 9, found : " + std::to_string(count),
            std::string{trimmed}};
    }

    view.seqid = columns[0];
    view.source = columns[1];
    view.type = columns[2];
    view.score.reset();
    view.frame = {};
    view.strandText = {};
    view.geneId = {};
    view.transcriptId = {};
    view.geneName = {};
    // A bad number is a record error like any other, so that the readers add
    // the file and line the user needs to find it.
    const auto start = Coordinate(columns[3]);
    if (!start) {
        throw GffRecordException{
            "invalid start coordinate " + Utility::Quoted(columns[3], '\'', QuoteLimit),
            std::string{trimmed}};
    }
    view.start = *start;
    const auto end = Coordinate(columns[4]);
    if (!end) {
        throw GffRecordException{
            "invalid end coordinate " + Utility::Quoted(columns[4], '\'', QuoteLimit),
            std::string{trimmed}};
    }
    view.end = *end;
    if (columns[5] != ".") {
        view.score = ReadScore(columns[5]);
        if (!view.score) {
            throw GffRecordException{
                "invalid score " + Utility::Quoted(columns[5], '\'', QuoteLimit),
                std::string{trimmed}};
        }
    }
    view.minus = columns[6] != "+";
    if (columns[6] != "+" && columns[6] != "-") {
        view.strandText = columns[6];
    }
    if (columns[7] != ".") {
        view.frame = columns[7];
    }
    view.attributes = columns[8];

    const std::string_view attributes = columns[8];
    view.kind = FeatureKindOf(view.type);
    std::size_t begin = 0;
    // The pieces of the remembered text read as they did there: only what
    // follows it (from a piece boundary) is read again.
    if (memo && !memo->text.empty() && attributes.starts_with(memo->text) &&
        (attributes.size() == memo->text.size() || memo->text.back() == ';')) {
        const auto at = [&](const std::pair<std::size_t, std::size_t>& place) {
            return attributes.substr(place.first, place.second);
        };
        view.geneId = at(memo->ids[0]);
        view.transcriptId = at(memo->ids[1]);
        view.geneName = at(memo->ids[2]);
        begin = memo->text.size();
    }
    while (begin <= attributes.size()) {
        std::size_t semi = attributes.find(';', begin);
        if (semi == std::string_view::npos) {
            semi = attributes.size();
        }
        const std::string_view piece = Utility::Trim(attributes.substr(begin, semi - begin));
        begin = semi + 1;
        if (piece.size() < 7) {
            continue;
        }
        if (piece.starts_with("gene_id")) {
            view.geneId = ParseRecordId(piece, trimmed);
        } else if (piece.starts_with("transcript_id")) {
            view.transcriptId = ParseRecordId(piece, trimmed);
        } else if (piece.starts_with("gene_name")) {
            view.geneName = ParseRecordId(piece, trimmed);
        }
    }
    if (memo && view.kind == GffFeatureKind::TRANSCRIPT) {
        memo->text.assign(attributes);
        const auto place = [&](std::string_view value) {
            return value.empty() ? std::pair<std::size_t, std::size_t>{0, 0}
                                 : std::pair<std::size_t, std::size_t>{
                                       static_cast<std::size_t>(value.data() - attributes.data()),
                                       value.size()};
        };
        memo->ids = {place(view.geneId), place(view.transcriptId), place(view.geneName)};
    }

    const bool isGene = view.kind == GffFeatureKind::GENE;
    if (view.kind != GffFeatureKind::OTHER) {
        if (view.geneId.empty()) {
            throw GffRecordException{"missing gene_id attribute", std::string{trimmed}};
        }
        if (view.geneName.empty() && geneNameRequired == GffGeneNameRequired::YES) {
            throw GffRecordException{"missing gene_name attribute", std::string{trimmed}};
        }
        if (view.transcriptId.empty() && !isGene) {
            throw GffRecordException{"missing transcript_id attribute", std::string{trimmed}};
        }
    }
}

}  // namespace

void ParseGffLineView(std::string_view line, GffGeneNameRequired geneNameRequired,
                      GffLineView& view)
{
    ParseLineView(line, geneNameRequired, view, nullptr);
}

void ParseGffLineView(std::string_view line, GffGeneNameRequired geneNameRequired,
                      GffLineView& view, GffAttributeMemo& memo)
{
    ParseLineView(line, geneNameRequired, view, &memo);
}

void GffRecord::ParseLine(std::string_view line, GffGeneNameRequired geneNameRequired,
                          GffRecord& record)
{
    GffLineView view;
    ParseGffLineView(line, geneNameRequired, view);
    // Every field is assigned, so that the record's strings keep their
    // memory from line to line.
    record.seqid.assign(view.seqid);
    record.source.assign(view.source);
    record.type.assign(view.type);
    record.start = view.start;
    record.end = view.end;
    record.score = view.score;
    record.minus = view.minus;
    record.strandText.assign(view.strandText);
    if (view.frame.empty()) {
        record.frame.reset();
    } else {
        record.frame = std::string{view.frame};
    }
    record.attributes.assign(view.attributes);
    record.geneId.assign(view.geneId);
    record.transcriptId.assign(view.transcriptId);
    record.geneName.assign(view.geneName);
    record.kind = view.kind;
}

std::string FormatGffLine(const GffRecord& record)
{
    std::string line;
    line.reserve(record.seqid.size() + record.source.size() + record.type.size() +
                 record.attributes.size() + 48);
    line += record.seqid;
    line += '\t';
    line += record.source;
    line += '\t';
    line += record.type;
    line += '\t';
    line += std::to_string(record.start);
    line += '\t';
    line += std::to_string(record.end);
    line += '\t';
    if (record.score) {
        char buffer[64];
        const int n =
            std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(*record.score));
        if (n > 0 && static_cast<std::size_t>(n) < sizeof(buffer)) {
            line.append(buffer, static_cast<std::size_t>(n));
        } else {
            // Only huge values need more room than the buffer.
            std::string wide(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(wide.data(), wide.size(), "%f", static_cast<double>(*record.score));
            wide.pop_back();
            line += wide;
        }
    } else {
        line += '.';
    }
    line += '\t';
    if (record.minus && !record.strandText.empty()) {
        line += record.strandText;
    } else {
        line += record.minus ? '-' : '+';
    }
    line += '\t';
    line += record.frame ? *record.frame : std::string{"."};
    line += '\t';
    line += record.attributes;
    return line;
}

// A reason is shown as given: whoever builds it shows the ids, fields and
// file names it quotes through Utility::VisibleText (a NUL would cut the
// message short), once, as a second pass would double every backslash.
GffFileException::GffFileException(const std::string& reason)
    : message_{"GFF/GTF file error\n  reason : " + reason + "\n" + DocumentationLine}
{}

const char* GffFileException::what() const noexcept { return message_.c_str(); }

void GffFileException::AddLocation(const std::string& fileName)
{
    if (fileName.empty()) return;
    message_.insert(message_.size() - std::strlen(DocumentationLine),
                    "  file   : " + Utility::VisibleText(fileName) + "\n");
}

GffRecordException::GffRecordException(const std::string& reason, const std::string& record)
    : message_{"GFF/GTF file error, improperly formatted record\n  reason : " + reason +
               "\n  record : " + Utility::RecordText(record, QuoteLimit) + "\n" + DocumentationLine}
{}

const char* GffRecordException::what() const noexcept { return message_.c_str(); }

void GffRecordException::AddLocation(const std::string& fileName, int64_t line)
{
    std::string location;
    if (!fileName.empty()) {
        location += "  file   : " + Utility::VisibleText(fileName) + "\n";
    }
    if (line > 0) {
        location += "  line   : " + std::to_string(line) + "\n";
    }
    message_.insert(message_.size() - std::strlen(DocumentationLine), location);
}

}  // namespace Transcript
}  // namespace Helvix
