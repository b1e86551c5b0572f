#pragma once

// The optional fields a record of ours knows by role, with their labels
// and whether they hold one value per pulse (rather than one per base).
// QUAL and SEQ stand for the record's own qualities and bases; their label
// is two spaces, a name no tag is ever written under.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Helvix {
namespace BAM {

enum class KnownTag : std::int32_t
{
    pv = 0,
    pt,
    bq,
    bc,
    cx,
    dl,
    dr,
    di,
    ds,
    dq,
    dt,
    zm,
    fi,
    fp,
    iq,
    ip,
    pq,
    CG,
    mq,
    np,
    ec,
    pa,
    ps,
    pm,
    pi,
    pd,
    pc,
    px,
    pe,
    pg,
    pw,
    qe,
    we,
    qs,
    ws,
    rq,
    RG,
    ri,
    rp,
    sc,
    sz,
    sn,
    sf,
    sq,
    st,
    MM,
    ML,
    ff,
    QUAL,
    SEQ,
};

struct KnownTagInfo
{
    std::string Label;
    bool IsPulse = false;
};

// The row of a KnownTag; a value outside the enumeration throws
// std::out_of_range.
const KnownTagInfo& KnownTagLookup(KnownTag tag);

std::string KnownTagLabel(KnownTag tag);

}  // namespace BAM
}  // namespace Helvix
