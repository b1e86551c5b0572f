/*
 * Walks a CIGAR beside a reference and a query, with one cursor per text that advances by the
 * bases an operation consumes. The strict check needs one pass and stops at the first
 * contradiction. The gapped strings and the realignment take two: the first rejects unsupported
 * operations and measures the spans, the second does the work. Realignment feeds the operations
 * one by one through a stack, carries unsettled bases from one to the next in two counters, and
 * lets Append merge what comes out.
 */
#include "CigarAlignment.h"

#include "BaseComplement.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Helvix {
namespace Data {
namespace {

using Type = CigarOperationType;

std::string Window(std::size_t start, std::size_t end)
{
    return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

std::runtime_error Unsupported(const std::string& what, Type type)
{
    return std::runtime_error{"[hxcopper] CIGAR " + what + " ERROR: unsupported op: '" +
                              std::string{CigarOperationLetter(type)} + "'"};
}

// Appends n bases of one type, extending the last operation when it has that
// type, so the result never holds two neighbours of one type.
void Append(Cigar& cigar, Type type, std::uint32_t n)
{
    // Zero-length operations vanish here, so the neighbours on either side of one can still merge.
    if (n == 0) return;
    if (!cigar.empty() && cigar.back().Type() == type) {
        cigar.back().Length(cigar.back().Length() + n);
    } else {
        cigar.emplace_back(type, n);
    }
}

// The soft clip at one end of the read; one behind a hard clip counts too,
// since the query text holds soft-clipped bases whatever was cut before
// them.
std::uint32_t EndClip(const Cigar& cigar, bool front)
{
    if (cigar.empty()) return 0;
    // Indexes from the chosen end, so the same steps serve both: for 5H3S10= the front gives 3 and
    // the back 0.
    const auto at = [&](std::size_t i) -> const CigarOperation& {
        return front ? cigar[i] : cigar[cigar.size() - 1 - i];
    };
    std::size_t i = 0;
    if (at(0).Type() == Type::HARD_CLIP && cigar.size() > 1) i = 1;
    return at(i).Type() == Type::SOFT_CLIP ? at(i).Length() : 0;
}

}  // namespace

bool ValidateCigarAgainstSequences(const Cigar& cigar, std::string_view reference,
                                   std::string_view query)
{
    if (cigar.empty()) return reference.empty() && query.empty();
    std::uint64_t r = 0;
    std::uint64_t q = 0;
    const std::size_t last = cigar.size() - 1;
    for (std::size_t i = 0; i < cigar.size(); ++i) {
        const auto type = cigar[i].Type();
        const std::uint64_t n = cigar[i].Length();
        if (i > 0 && cigar[i - 1].Type() == type) return false;
        switch (type) {
            case Type::INSERTION:
                q += n;
                break;
            case Type::DELETION:
            case Type::REFERENCE_SKIP:
                r += n;
                break;
            case Type::SOFT_CLIP: {
                // Standing beside a hard clip is enough, because a hard clip away from the ends
                // fails in its own case: the clip in 2H3S5= passes, the one in 2=3S5= does not.
                const bool besideHardClip = (i > 0 && cigar[i - 1].Type() == Type::HARD_CLIP) ||
                                            (i < last && cigar[i + 1].Type() == Type::HARD_CLIP);
                if (i != 0 && i != last && !besideHardClip) return false;
                q += n;
                break;
            }
            case Type::HARD_CLIP:
                if (i != 0 && i != last) return false;
                break;
            case Type::PADDING:
                break;
            case Type::SEQUENCE_MATCH:
            case Type::SEQUENCE_MISMATCH: {
                if (n == 0) break;
                // Deletions and insertions advance r and q without a bounds test, so a cursor may
                // already lie past its text; adding n to it catches that before a character is
                // read.
                if (r + n > reference.size() || q + n > query.size()) return false;
                const bool same = type == Type::SEQUENCE_MATCH;
                for (std::uint64_t k = 0; k < n; ++k) {
                    // One comparison serves both types: = fails on the first pair that differs, X
                    // on the first pair that agrees.
                    if ((reference[r + k] == query[q + k]) != same) return false;
                }
                r += n;
                q += n;
                break;
            }
            default:
                return false;
        }
    }
    // Leftover bases fail here, and so does a deletion, insertion or clip that ran past the end of
    // its text.
    return r == reference.size() && q == query.size();
}

bool AlignedStrings(std::string_view reference, std::string_view query, std::size_t referenceStart,
                    std::size_t referenceEnd, std::size_t queryStart, std::size_t queryEnd,
                    bool reverseComplementQuery, const Cigar& cigar, std::string& alignedReference,
                    std::string& alignedQuery)
{
    // Cleared before the checks, so a false result or an exception leaves both empty. The input
    // views must not look into these strings, or they would lose their text here.
    alignedReference.clear();
    alignedQuery.clear();

    std::uint64_t querySpan = 0;
    std::uint64_t referenceSpan = 0;
    for (const auto& op : cigar) {
        const auto type = op.Type();
        switch (type) {
            case Type::ALIGNMENT_MATCH:
            case Type::SEQUENCE_MATCH:
            case Type::SEQUENCE_MISMATCH:
                querySpan += op.Length();
                referenceSpan += op.Length();
                break;
            case Type::INSERTION:
            case Type::SOFT_CLIP:
                querySpan += op.Length();
                break;
            case Type::DELETION:
            case Type::REFERENCE_SKIP:
                referenceSpan += op.Length();
                break;
            default:
                throw Unsupported("conversion", type);
        }
    }
    // Reversed windows are tested first, because the unsigned differences would wrap. The whole
    // test precedes the range checks, so a span mismatch returns false even for a window beyond
    // its text.
    if (queryEnd < queryStart || referenceEnd < referenceStart ||
        querySpan != queryEnd - queryStart || referenceSpan != referenceEnd - referenceStart) {
        return false;
    }
    if (queryEnd > query.size()) {
        throw std::out_of_range{"[hxcopper] CIGAR conversion ERROR: query window " +
                                Window(queryStart, queryEnd) + " lies beyond the query's " +
                                std::to_string(query.size()) + " bases"};
    }
    if (referenceEnd > reference.size()) {
        throw std::out_of_range{"[hxcopper] CIGAR conversion ERROR: reference window " +
                                Window(referenceStart, referenceEnd) +
                                " lies beyond the reference's " + std::to_string(reference.size()) +
                                " bases"};
    }

    // Only the window is copied, and its reverse complement puts the last base first: AAC becomes
    // GTT, and the CIGAR is then laid out from the G.
    std::string part{query.substr(queryStart, querySpan)};
    if (reverseComplementQuery) ReverseComplement(part);

    std::string outReference;
    std::string outQuery;
    // An upper bound, as a matched column counts in both spans: 3=1I2D reserves 4 + 5 = 9 for 6
    // columns.
    const auto columns = static_cast<std::size_t>(querySpan + referenceSpan);
    outReference.reserve(columns);
    outQuery.reserve(columns);
    std::size_t p = 0;
    std::size_t s = referenceStart;
    for (const auto& op : cigar) {
        const std::size_t n = op.Length();
        switch (op.Type()) {
            case Type::INSERTION:
            case Type::SOFT_CLIP:
                outQuery.append(part, p, n);
                outReference.append(n, '-');
                p += n;
                break;
            case Type::DELETION:
            case Type::REFERENCE_SKIP:
                outQuery.append(n, '-');
                outReference.append(reference.substr(s, n));
                s += n;
                break;
            // Only M, = and X get here; the first pass threw for the types not named.
            default:
                outQuery.append(part, p, n);
                outReference.append(reference.substr(s, n));
                p += n;
                s += n;
                break;
        }
    }
    alignedReference = std::move(outReference);
    alignedQuery = std::move(outQuery);
    return true;
}

bool AlignedStrings(std::string_view reference, std::string_view query, bool reverseComplementQuery,
                    const Cigar& cigar, std::string& alignedReference, std::string& alignedQuery)
{
    return AlignedStrings(reference, query, 0, reference.size(), 0, query.size(),
                          reverseComplementQuery, cigar, alignedReference, alignedQuery);
}

Cigar RealignCigarIndels(const Cigar& cigar, std::string_view reference, std::string_view query,
                         bool mismatchesToIndels)
{
    std::uint64_t referenceNeeded = 0;
    std::uint64_t queryNeeded = 0;
    for (const auto& op : cigar) {
        const auto type = op.Type();
        // Relies on the numeric order of the enum, in which the codes to refuse come after X.
        if (type == Type::ALIGNMENT_MATCH || type > Type::SEQUENCE_MISMATCH) {
            throw Unsupported("realignment", type);
        }
        if (ConsumesReference(type)) referenceNeeded += op.Length();
        if (ConsumesQuery(type)) queryNeeded += op.Length();
    }
    if (referenceNeeded > reference.size() || queryNeeded > query.size()) {
        throw std::runtime_error{
            "[hxcopper] CIGAR realignment ERROR: the CIGAR spans " +
            std::to_string(referenceNeeded) + " reference and " + std::to_string(queryNeeded) +
            " query bases, more than the texts hold (" + std::to_string(reference.size()) +
            " and " + std::to_string(query.size()) + ")"};
    }

    struct Pending
    {
        Type type;
        std::uint32_t length;
    };

    Cigar out;
    out.reserve(cigar.size() + cigar.size() / 2);
    // Work still to be done, top first. Rewritten operations go back on it, so an indel that moved
    // right is tried against the next bases at once.
    std::vector<Pending> stack;

    std::size_t q = EndClip(cigar, true);
    // Deletions must not match their reference bases against the trailing soft clip. A lone
    // operation counts as the front clip only.
    const std::size_t queryEnd = query.size() - (cigar.size() > 1 ? EndClip(cigar, false) : 0);
    std::size_t r = 0;
    // Reference bases already matched by insertions (a) and query bases
    // already matched by deletions (b), still owed by the operations that
    // follow; at most one of them is above 0.
    std::uint32_t a = 0;
    std::uint32_t b = 0;

    // Works the stack down to empty. With reference CAAT, query CAAAT and 1=1I3=, the inserted A
    // matches the reference, so = is written and a becomes 1. The 3= then splits into 1I on top of
    // 2=, the A matches again, and the next split leaves 1I on top of 1=. Now A meets T, the
    // insertion is written, and the result is 3=1I1=.
    const auto drain = [&] {
        while (!stack.empty()) {
            const auto [type, w] = stack.back();
            stack.pop_back();
            // An operation runs as it stands when nothing is owed. While bases are owed, only the
            // kind of indel that built up the debt may add to it; the others are rewritten below.
            const bool process = (b == 0 && (a == 0 || type == Type::INSERTION)) ||
                                 (b > 0 && a == 0 && type == Type::DELETION);
            if (process) {
                switch (type) {
                    case Type::INSERTION:
                        for (std::uint32_t k = 0; k < w; ++k, ++q) {
                            // A match here uses up a reference base that a later operation counted
                            // on, which a records.
                            if (r < reference.size() && q < query.size() &&
                                reference[r] == query[q]) {
                                Append(out, Type::SEQUENCE_MATCH, 1);
                                ++r;
                                ++a;
                            } else {
                                Append(out, Type::INSERTION, 1);
                            }
                        }
                        break;
                    case Type::DELETION:
                    case Type::REFERENCE_SKIP:
                        for (std::uint32_t k = 0; k < w; ++k, ++r) {
                            if (q < queryEnd && r < reference.size() && reference[r] == query[q]) {
                                Append(out, Type::SEQUENCE_MATCH, 1);
                                ++q;
                                ++b;
                            } else {
                                Append(out, Type::DELETION, 1);
                            }
                        }
                        break;
                    default:  // = and X
                        Append(out, type, w);
                        r += w;
                        q += w;
                        break;
                }
            } else if (a > 0) {
                // The insertion already covered these reference bases, so the two cancel: with a
                // at 2, 3D shrinks to 1D and 2D disappears.
                if (type == Type::DELETION || type == Type::REFERENCE_SKIP) {
                    if (w <= a) {
                        a -= w;
                    } else {
                        stack.push_back({Type::DELETION, w - a});
                        a = 0;
                    }
                } else if (w <= a) {  // = and X: their first bases were matched already
                    // All its reference bases are used up but its query bases are not, so the
                    // whole operation turns into an insertion.
                    stack.push_back({Type::INSERTION, w});
                    a -= w;
                } else {
                    // The insertion goes on top, as its query bases come before those of the
                    // remainder.
                    stack.push_back({type, w - a});
                    stack.push_back({Type::INSERTION, a});
                    a = 0;
                }
            } else if (type == Type::INSERTION) {
                if (w <= b) {
                    b -= w;
                } else {
                    stack.push_back({Type::INSERTION, w - b});
                    b = 0;
                }
            } else if (type == Type::REFERENCE_SKIP) {
                // Only DELETION may run while b is above 0; without the new type the skip would
                // come back here for ever.
                stack.push_back({Type::DELETION, w});
            } else if (w <= b) {  // = and X
                // The mirror of the insertion case: the query bases are used up, so the reference
                // bases left over become a deletion.
                stack.push_back({Type::DELETION, w});
                b -= w;
            } else {
                stack.push_back({type, w - b});
                stack.push_back({Type::DELETION, b});
                b = 0;
            }
        }
    };

    for (const auto& op : cigar) {
        const auto type = op.Type();
        switch (type) {
            case Type::PADDING:
                // Padding leaves no trace, so Append joins its neighbours: 5=2P3= becomes 8=.
                continue;
            case Type::SOFT_CLIP:
            case Type::HARD_CLIP:
                // Clips bypass the stack and move no cursor; the leading soft clip is already in
                // the start value of q.
                Append(out, type, op.Length());
                continue;
            case Type::SEQUENCE_MISMATCH:
                if (mismatchesToIndels) {
                    // The deletion, pushed last, is tried first.
                    for (std::uint32_t k = 0; k < op.Length(); ++k) {
                        stack.push_back({Type::INSERTION, 1});
                        stack.push_back({Type::DELETION, 1});
                    }
                    break;
                }
                [[fallthrough]];
            default:
                stack.push_back({type, op.Length()});
                break;
        }
        // Emptied after each operation that goes on the stack, which keeps the output in CIGAR
        // order; a and b outlive the call and reach the next operation.
        drain();
    }
    return out;
}

}  // namespace Data
}  // namespace Helvix
