#pragma once

// One deduplicated single-cell molecule, as the header line of its record in
// the dedup FASTA describes it: the molecule id, its read count and length,
// its UMI and its cell barcode, each with its reverse complement. The info
// table lists one per line.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace Helvix {
namespace Transcript {

struct DedupCsv
{
    // The whole header token that begins "mol"; empty when there is none.
    std::string id;
    std::string UMI;
    std::string UMIrev;
    // "NA" (and BCrev "NA") when the header names no barcode.
    std::string BC;
    std::string BCrev;
    int32_t length = 0;
    int32_t count = 0;

    friend bool operator==(const DedupCsv&, const DedupCsv&) = default;
};

// Molecule id to its record; of two records with one id the later one.
using DedupLookup = std::map<std::string, DedupCsv>;

// The seven fields separated by tabs, without a line end: one data line of
// the info table.
std::ostream& operator<<(std::ostream& out, const DedupCsv& record);
void AppendInfoCsvLine(std::string& line, const DedupCsv& record);

// The header line of the info table, without a line end.
inline constexpr std::string_view InfoCsvHeader{"id\tUMI\tUMIrev\tBC\tBCrev\tlength\tcount"};

// The reverse complement of a sequence in IUPAC letters (either case, "*"
// and "-" kept), always upper case. A byte that has no complement throws
// std::invalid_argument: the byte (as VisibleText shows it, so a carriage
// return reads "\r") followed by " is an invalid base!".
std::string ReverseComplement(std::string_view bases);

// Parses a dedup FASTA header line without its ">". Tokens are separated by
// single spaces or ";"; each is recognised by how it begins ("mol...",
// "full...=N", "length...=N", "XM=", "CB=", "XC=", "CR="), never by its
// position, and a later token of a kind replaces an earlier one. The barcode
// is the first non-empty of CB, XC and CR.
// Failures: a count or length without a number throws std::invalid_argument
// "stoi", one beyond 32 bits std::out_of_range "stoi"; a UMI or chosen
// barcode with a byte that has no complement the ReverseComplement error; a
// molecule id holding a tab, the info table's delimiter, std::invalid_argument
// (written as it is, it would add a field to its row).
DedupCsv ParseDedupFastaHeader(std::string_view header);

// One data line of the info table back into its record. Every tab separates,
// so a molecule without UMI (two empty fields) reads back as written. Fewer
// than seven fields throw a FileFormatError alarm naming the line; the length
// and count fail as in ParseDedupFastaHeader.
DedupCsv MakeDedupCsvFromInfoCsv(std::string_view line);

}  // namespace Transcript
}  // namespace Helvix
