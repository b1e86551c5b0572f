/*
 * Turns dedup FASTA headers into molecule records and moves those records to and from lines of the
 * info table. ParseDedupFastaHeader collects the tagged values and derives the reverse complements
 * through a byte table built at compile time. AppendInfoCsvLine and MakeDedupCsvFromInfoCsv must
 * agree on the order of the seven fields, which InfoCsvHeader also names.
 */
#include "seurat/DedupCsv.h"

#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Complements by byte; 0 marks a byte without one.
constexpr std::array<char, 256> MakeComplements()
{
    std::array<char, 256> table{};
    // The two strings pair up by position, so they must stay equally long and in step. U gives A,
    // but A gives T, so complementing an RNA sequence twice returns it with T for U.
    constexpr std::string_view from{"ABCDGHKMNRSTUVWY"};
    constexpr std::string_view to{"TVGHCDMKNYSAABWR"};
    for (size_t i = 0; i < from.size(); ++i) {
        table[static_cast<unsigned char>(from[i])] = to[i];
        // Lower-case letters map to the same upper-case result.
        table[static_cast<unsigned char>(from[i] - 'A' + 'a')] = to[i];
    }
    table[static_cast<unsigned char>('*')] = '*';
    table[static_cast<unsigned char>('-')] = '-';
    return table;
}

constexpr std::array<char, 256> Complements = MakeComplements();

// The text after the first "="; empty without one, and also when the token
// ends with "=" (so "CB=AC=" names no barcode).
std::string_view TagValue(std::string_view token)
{
    const size_t equals = token.find('=');
    // A token containing "=" is not empty, so back() is reached only when there is a last
    // character. "XM=ACG" gives "ACG".
    if (equals == std::string_view::npos || token.back() == '=') return {};
    return token.substr(equals + 1);
}

// Decimal like std::stoi, with its exceptions and their "stoi" text: leading
// white space and a sign are taken, text after the digits is ignored.
int32_t ReadInt(std::string_view text) { return Utility::ToInt32(text); }

void AppendInt(std::string& line, int32_t value) { line += std::to_string(value); }

}  // namespace

std::string ReverseComplement(std::string_view bases)
{
    std::string result(bases.size(), '\0');
    for (size_t i = 0; i < bases.size(); ++i) {
        // Where char is signed, a byte above 127 would be a negative index without the cast.
        const char complement = Complements[static_cast<unsigned char>(bases[i])];
        if (complement == 0)
            // Shown visibly: a NUL would cut the message, a control byte
            // would reach the terminal.
            throw std::invalid_argument{Utility::VisibleText(bases.substr(i, 1)) +
                                        " is an invalid base!"};
        // Filled from the back, so one pass both reverses and complements: "AACG" becomes "CGTT".
        result[bases.size() - 1 - i] = complement;
    }
    return result;
}

DedupCsv ParseDedupFastaHeader(std::string_view header)
{
    DedupCsv record;
    std::string_view cb;
    std::string_view xc;
    std::string_view cr;

    size_t start = 0;
    // The last token sets start to one past the size, which ends the loop; an empty header makes
    // one pass with an empty token.
    while (start <= header.size()) {
        size_t end = header.find_first_of(" ;", start);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view token = header.substr(start, end - start);
        start = end + 1;
        // Drops the empty tokens between neighbouring separators such as "; ", and single
        // characters too.
        if (token.size() <= 1) continue;

        if (token.starts_with("mol")) {
            // Tabs do not separate tokens here, so one can end up inside the id.
            if (token.find('\t') != std::string_view::npos)
                throw std::invalid_argument{
                    "the molecule id holds a tab, the delimiter of the info table"};
            record.id = token;
        } else if (token.starts_with("full")) {
            // A tag without a value hands ReadInt an empty text, which throws.
            record.count = ReadInt(TagValue(token));
        } else if (token.starts_with("length")) {
            record.length = ReadInt(TagValue(token));
        } else if (token.starts_with("XM")) {
            record.UMI = TagValue(token);
            // Complemented at once, so a bad UMI throws even if a later XM token would have
            // replaced it. Barcodes wait until one is chosen, so a bad byte in an unused one does
            // no harm.
            record.UMIrev = ReverseComplement(record.UMI);
        } else if (token.starts_with("CB")) {
            cb = TagValue(token);
        } else if (token.starts_with("XC")) {
            xc = TagValue(token);
        } else if (token.starts_with("CR")) {
            cr = TagValue(token);
        }
    }

    // An empty tag falls through to the next: "CB=;XC=ACG" takes "ACG" from XC.
    const std::string_view barcode = !cb.empty() ? cb : !xc.empty() ? xc : cr;
    if (barcode.empty()) {
        // Both are set directly, since complementing "NA" would give "TN".
        record.BC = "NA";
        record.BCrev = "NA";
    } else {
        record.BC = barcode;
        record.BCrev = ReverseComplement(barcode);
    }
    return record;
}

void AppendInfoCsvLine(std::string& line, const DedupCsv& record)
{
    for (const std::string* text :
         {&record.id, &record.UMI, &record.UMIrev, &record.BC, &record.BCrev}) {
        line += *text;
        line += '\t';
    }
    AppendInt(line, record.length);
    line += '\t';
    AppendInt(line, record.count);
}

std::ostream& operator<<(std::ostream& out, const DedupCsv& record)
{
    // The numbers are formatted by to_string, so the stream's number base does not affect them.
    std::string line;
    AppendInfoCsvLine(line, record);
    return out << line;
}

DedupCsv MakeDedupCsvFromInfoCsv(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        // Without another tab the length is npos less start, which substr cuts to the rest of the
        // line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    // Fields after the seventh are ignored.
    if (fields.size() < 7) {
        Utility::RaiseAlarm(Utility::AlarmKind::FileFormatError,
                            "invalid info.csv format at line: '" + Utility::RecordText(line) + "'");
    }
    DedupCsv record;
    record.id = fields[0];
    record.UMI = fields[1];
    // The reverse complements are taken as written, neither recomputed nor compared with their
    // forward texts.
    record.UMIrev = fields[2];
    record.BC = fields[3];
    record.BCrev = fields[4];
    record.length = ReadInt(fields[5]);
    record.count = ReadInt(fields[6]);
    return record;
}

}  // namespace Transcript
}  // namespace Helvix
