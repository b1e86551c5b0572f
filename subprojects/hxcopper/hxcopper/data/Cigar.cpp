/*
 * Packs CIGAR operations into 32-bit words, converts them to and from text, and sums them into
 * lengths and identity figures. Constructors and the length setter go through CheckedWord, so the
 * rule on M and the length limit are enforced in one place. FromString builds operations through
 * the same path, while ReferenceLength and CigarStatistics read the finished words back by type
 * and length.
 */
#include "Cigar.h"

#include <boost/numeric/conversion/cast.hpp>

#include <limits>
#include <ostream>
#include <stdexcept>

namespace Helvix {
namespace Data {
namespace {

// Bit n answers for type code n: 403 is 1 + 2 + 16 + 128 + 256, which sets bits 0, 1, 4, 7 and 8.
// For a deletion, code 2, 403 >> 2 is 100, whose low bit is 0, so it takes no read bases. A change
// to the enum's codes must be matched in both masks and in Letters.
constexpr std::uint32_t ConsumesQueryMask = 403;      // M I S = X
constexpr std::uint32_t ConsumesReferenceMask = 397;  // M D N = X
// Sixteen entries, one for each value that four bits can hold, so the masked index in
// CigarOperationLetter stays within the letters.
constexpr char Letters[] = "MIDNSHP=XB??????";

std::uint32_t CheckedWord(CigarOperationType type, std::uint32_t length, CigarCheck check)
{
    if (type == CigarOperationType::ALIGNMENT_MATCH && check == CigarCheck::RefuseM) {
        throw std::runtime_error{
            "[hxcopper] CIGAR operation ERROR: 'M' is not allowed in Helvix BAM files. Use "
            "'X/=' instead."};
    }
    // Must come before the shift, which would drop the high bits: a length of 268435456 shifted by
    // 4 would leave 0 in 32 bits.
    if (length > CigarOperation::MaxLength) {
        throw std::runtime_error{"[hxcopper] CIGAR operation ERROR: length does not fit 28 bits: " +
                                 std::to_string(length)};
    }
    // An insertion (code 1) of length 5 packs to (5 << 4) | 1 = 81.
    return (length << 4) | static_cast<std::uint32_t>(type);
}

// The code of a letter of CIGAR text, or nothing for a letter the text form
// does not have ("B" prints but was never written by any aligner we read).
bool TypeOfLetter(char letter, CigarOperationType& type)
{
    switch (letter) {
        case 'M':
            type = CigarOperationType::ALIGNMENT_MATCH;
            return true;
        case 'I':
            type = CigarOperationType::INSERTION;
            return true;
        case 'D':
            type = CigarOperationType::DELETION;
            return true;
        case 'N':
            type = CigarOperationType::REFERENCE_SKIP;
            return true;
        case 'S':
            type = CigarOperationType::SOFT_CLIP;
            return true;
        case 'H':
            type = CigarOperationType::HARD_CLIP;
            return true;
        case 'P':
            type = CigarOperationType::PADDING;
            return true;
        case '=':
            type = CigarOperationType::SEQUENCE_MATCH;
            return true;
        case 'X':
            type = CigarOperationType::SEQUENCE_MISMATCH;
            return true;
        default:
            return false;
    }
}

// Keeps error messages readable when the bad character is a control or non-ASCII byte: a newline
// becomes "\x0a". The range starts at 33, so a space is written as "\x20" too.
std::string Printable(char c)
{
    if (c >= 33 && c <= 126) return std::string(1, c);
    return "\\x" + std::string{"0123456789abcdef"[(static_cast<unsigned char>(c) >> 4) & 0xF]} +
           "0123456789abcdef"[static_cast<unsigned char>(c) & 0xF];
}

}  // namespace

bool ConsumesQuery(CigarOperationType type)
{
    return ((ConsumesQueryMask >> static_cast<std::uint32_t>(type)) & 1U) != 0;
}

bool ConsumesReference(CigarOperationType type)
{
    return ((ConsumesReferenceMask >> static_cast<std::uint32_t>(type)) & 1U) != 0;
}

bool CopiesSeries(CigarOperationType type)
{
    switch (type) {
        case CigarOperationType::DELETION:
        case CigarOperationType::REFERENCE_SKIP:
        case CigarOperationType::HARD_CLIP:
        case CigarOperationType::PADDING:
            return false;
        default:
            return true;
    }
}

char CigarOperationLetter(CigarOperationType type)
{
    return Letters[static_cast<std::uint32_t>(type) & 0xFU];
}

CigarOperation::CigarOperation(CigarOperationType type, std::uint32_t length, CigarCheck check)
    : word_{CheckedWord(type, length, check)}
{}

CigarOperation::CigarOperation(char letter, std::uint32_t length, CigarCheck check)
{
    CigarOperationType type{};
    if (!TypeOfLetter(letter, type)) {
        throw std::runtime_error{"[hxcopper] CIGAR operation ERROR: unknown operation: " +
                                 Printable(letter)};
    }
    word_ = CheckedWord(type, length, check);
}

// Splits the word and checks it again. A length taken from the upper 28 bits always fits, so only
// the rule on M can reject a packed word; codes without a named type are accepted here and fail
// later in CigarStatistics.
CigarOperation::CigarOperation(std::uint32_t packed, CigarCheck check)
    : word_{CheckedWord(static_cast<CigarOperationType>(packed & 0xFU), packed >> 4, check)}
{}

// If the new length is refused, CheckedWord throws before the assignment and the operation keeps
// its old length.
CigarOperation& CigarOperation::Length(std::uint32_t length)
{
    // The type passed its check when the operation was built; an M kept
    // here was accepted then, so only the new length is checked.
    word_ = CheckedWord(Type(), length, CigarCheck::AcceptM);
    return *this;
}

Cigar::Cigar(std::vector<CigarOperation> operations)
    : std::vector<CigarOperation>{std::move(operations)}
{}

// Digits gather in pending until a letter closes the operation: "12=3I" goes through 1 and 12,
// adds 12=, restarts at 0, then adds 3I. Empty text gives an empty Cigar.
Cigar Cigar::FromString(std::string_view text, CigarCheck check)
{
    Cigar cigar;
    // 64 bits and a check per digit: the length never wraps, however many
    // digits the text has.
    std::uint64_t pending = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            pending = pending * 10 + static_cast<std::uint64_t>(c - '0');
            if (pending > CigarOperation::MaxLength) {
                throw std::runtime_error{
                    "[hxcopper] CIGAR ERROR: operation length exceeds 268435455 in: " +
                    std::string{text}};
            }
            continue;
        }
        CigarOperationType type{};
        if (!TypeOfLetter(c, type)) {
            throw std::runtime_error{"[hxcopper] CIGAR ERROR: unknown operation '" + Printable(c) +
                                     "' in: " + std::string{text}};
        }
        cigar.emplace_back(type, static_cast<std::uint32_t>(pending), check);
        // Without this reset the next operation's digits would be appended to the length just
        // used.
        pending = 0;
    }
    return cigar;
}

// Takes an explicit length, so the text needs no terminating null.
Cigar Cigar::FromString(const char* text, std::size_t length, CigarCheck check)
{
    return FromString(std::string_view{text, length}, check);
}

// Needs a null-terminated string, since the view measures its length by searching for the
// terminator.
Cigar Cigar::FromString(const char* text, CigarCheck check)
{
    return FromString(std::string_view{text}, check);
}

std::string Cigar::ToString() const
{
    std::string text;
    // Four characters per operation is only an estimate; longer text makes the string grow.
    text.reserve(size() * 4);
    for (const auto& op : *this) {
        text += std::to_string(op.Length());
        text += op.Char();
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Cigar& cigar)
{
    return out << "Cigar(" << cigar.ToString() << ')';
}

// Sums in 64 bits, so many long operations do not wrap. "5=2D3I" gives 7, as the insertion takes
// no reference bases.
std::uint64_t ReferenceLength(const Cigar& cigar)
{
    std::uint64_t length = 0;
    for (const auto& op : cigar) {
        if (ConsumesReference(op.Type())) length += op.Length();
    }
    return length;
}

// M counts as a match along with =, so mismatches inside an M operation do not lower the
// identities.
CigarStatistics::CigarStatistics(const Cigar& cigar)
{
    // Sums in 64 bits, narrowed with a range check at the end: a CIGAR of
    // many long operations reports an overflow instead of a wrapped count.
    std::int64_t deletionBases = 0, deletionOps = 0, insertionBases = 0, insertionOps = 0;
    std::int64_t matchBases = 0, matchOps = 0, mismatchBases = 0, mismatchOps = 0;
    for (const auto& op : cigar) {
        const auto length = static_cast<std::int64_t>(op.Length());
        switch (op.Type()) {
            case CigarOperationType::ALIGNMENT_MATCH:
            case CigarOperationType::SEQUENCE_MATCH:
                matchBases += length;
                ++matchOps;
                break;
            case CigarOperationType::INSERTION:
                insertionBases += length;
                ++insertionOps;
                break;
            case CigarOperationType::DELETION:
                deletionBases += length;
                ++deletionOps;
                break;
            case CigarOperationType::SEQUENCE_MISMATCH:
                mismatchBases += length;
                ++mismatchOps;
                break;
            case CigarOperationType::REFERENCE_SKIP:
            case CigarOperationType::SOFT_CLIP:
            case CigarOperationType::HARD_CLIP:
            case CigarOperationType::PADDING:
                break;
            default:
                throw std::runtime_error{"UNKNOWN CIGAR OPERATION"};
        }
    }
    using boost::numeric_cast;
    // numeric_cast throws when a total exceeds 2147483647, which ends construction instead of
    // storing a wrong count.
    DeletionBases = numeric_cast<std::int32_t>(deletionBases);
    DeletionOperations = numeric_cast<std::int32_t>(deletionOps);
    InsertionBases = numeric_cast<std::int32_t>(insertionBases);
    InsertionOperations = numeric_cast<std::int32_t>(insertionOps);
    MatchBases = numeric_cast<std::int32_t>(matchBases);
    MatchOperations = numeric_cast<std::int32_t>(matchOps);
    MismatchBases = numeric_cast<std::int32_t>(mismatchBases);
    MismatchOperations = numeric_cast<std::int32_t>(mismatchOps);
    // Soft-clipped bases are left out, although ConsumesQuery is true for them.
    AlignedQueryBases = numeric_cast<std::int32_t>(matchBases + insertionBases + mismatchBases);
    // The two identities differ in how they weigh gaps: the first counts each insertion or
    // deletion once, the second counts its bases. "90=4X6I" gives 9000 / 95, about 94.7, against
    // 9000 / 100 = 90.
    const auto m = static_cast<double>(matchBases);
    GapCompressedIdentity =
        100.0 * m / (m + static_cast<double>(mismatchBases + insertionOps + deletionOps));
    ColumnIdentity =
        100.0 * m / (m + static_cast<double>(mismatchBases + insertionBases + deletionBases));
}

}  // namespace Data
}  // namespace Helvix
