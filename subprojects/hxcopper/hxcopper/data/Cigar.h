#pragma once

// A CIGAR as BAM stores it: one 32-bit word per operation, the type code in
// the low 4 bits and the length in the high 28. Keeping that layout lets a
// record's CIGAR array become a Cigar word by word.
//
// The text parser is strict where a lenient one would corrupt data: a
// length above 2^28 - 1 cannot be stored in the word and an unknown letter
// has no code a reader could give back, so both are refused instead of
// being cut or turned into '?'.
//
// Operations of type M are refused unless the caller says otherwise: this
// library's BAM files say = or X, never the ambiguous M, so an M in what it
// reads is an error by default. A caller reading other aligners' files
// passes CigarCheck::AcceptM where it builds operations from them; the
// choice travels with the call, so no caller's choice leaks into another's.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Data {

enum class CigarOperationType : std::uint8_t
{
    ALIGNMENT_MATCH = 0,
    INSERTION = 1,
    DELETION = 2,
    REFERENCE_SKIP = 3,
    SOFT_CLIP = 4,
    HARD_CLIP = 5,
    PADDING = 6,
    SEQUENCE_MATCH = 7,
    SEQUENCE_MISMATCH = 8,
    BACK = 9,
    UNKNOWN_OP = 15,
};

// Whether an operation of this type takes bases from the read or from the
// reference; codes 9 to 15 take neither.
bool ConsumesQuery(CigarOperationType type);
bool ConsumesReference(CigarOperationType type);

// Whether an operation takes its elements from a per-base series when the
// series is laid out along the alignment: every type but D, N, H and P, the
// unnamed codes included (unlike ConsumesQuery, which stops at B).
bool CopiesSeries(CigarOperationType type);

// The letter of a type code: "MIDNSHP=XB" for 0 to 9, '?' above.
char CigarOperationLetter(CigarOperationType type);

// Whether building an operation of type M is an error (the default) or
// allowed, for operations read from files that other aligners wrote.
enum class CigarCheck : std::uint8_t
{
    RefuseM,
    AcceptM,
};

class CigarOperation
{
public:
    // Throws "[hxcopper] CIGAR operation ERROR: 'M' is not allowed ..." for
    // type M unless `check` accepts it.
    CigarOperation(CigarOperationType type, std::uint32_t length,
                   CigarCheck check = CigarCheck::RefuseM);
    // The letter form accepts the letters of the text form only (MIDNSHP=X);
    // anything else throws, as does a length above 2^28 - 1.
    CigarOperation(char letter, std::uint32_t length, CigarCheck check = CigarCheck::RefuseM);
    explicit CigarOperation(std::uint32_t packed, CigarCheck check = CigarCheck::RefuseM);

    CigarOperationType Type() const { return static_cast<CigarOperationType>(word_ & 0xFU); }
    std::uint32_t Length() const { return word_ >> 4; }
    char Char() const { return CigarOperationLetter(Type()); }
    std::uint32_t Packed() const { return word_; }

    // Keeps the type, which was checked when the operation was built; a
    // length above 2^28 - 1 throws.
    CigarOperation& Length(std::uint32_t length);

    bool operator==(const CigarOperation& other) const { return word_ == other.word_; }

    static constexpr std::uint32_t MaxLength = (1U << 28) - 1;

private:
    std::uint32_t word_ = 0;
};

class Cigar : public std::vector<CigarOperation>
{
public:
    Cigar() = default;
    explicit Cigar(std::vector<CigarOperation> operations);

    // Digits then a letter, repeated. Throws "[hxcopper] CIGAR ERROR: ..."
    // for an unknown letter or a length that does not fit 28 bits (the
    // text is named in the message); digits after the last letter are
    // dropped and a letter without digits gives length 0. M throws as the
    // typed constructor does unless `check` accepts it.
    static Cigar FromString(std::string_view text, CigarCheck check = CigarCheck::RefuseM);
    static Cigar FromString(const char* text, std::size_t length,
                            CigarCheck check = CigarCheck::RefuseM);
    static Cigar FromString(const char* text, CigarCheck check = CigarCheck::RefuseM);

    std::string ToString() const;
};

std::ostream& operator<<(std::ostream& out, const Cigar& cigar);

// The number of reference bases the operations span.
std::uint64_t ReferenceLength(const Cigar& cigar);

struct CigarStatistics
{
    std::int32_t DeletionBases = 0;
    std::int32_t DeletionOperations = 0;
    std::int32_t InsertionBases = 0;
    std::int32_t InsertionOperations = 0;
    std::int32_t MatchBases = 0;
    std::int32_t MatchOperations = 0;
    std::int32_t MismatchBases = 0;
    std::int32_t MismatchOperations = 0;
    std::int32_t AlignedQueryBases = 0;
    double GapCompressedIdentity = 0;
    double ColumnIdentity = 0;

    // N, S, H and P are ignored; B or an unknown code throws
    // "UNKNOWN CIGAR OPERATION". An alignment without = , X, I or D gives
    // NaN identities (0 / 0).
    explicit CigarStatistics(const Cigar& cigar);
};

}  // namespace Data
}  // namespace Helvix
