/*
 * Maps each KnownTag to its label and its per-pulse flag through one constant table.
 * KnownTagLookup is the single way into the table, and KnownTagLabel goes through it, so both fail
 * alike on a value without a row. An enumerator added to the header needs a row here too, or
 * looking it up throws.
 */
#include "KnownTag.h"

#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

// The enumerators are distinct and run upwards from 0, so the value itself serves as the hash.
struct KnownTagHash
{
    std::size_t operator()(KnownTag tag) const { return static_cast<std::size_t>(tag); }
};

// Built during static initialisation, before any record exists, and only
// read afterwards.
const std::unordered_map<KnownTag, KnownTagInfo, KnownTagHash> Table{
    {KnownTag::pv, {"pv", true}},    {KnownTag::pt, {"pt", true}},   {KnownTag::bq, {"bq", false}},
    {KnownTag::bc, {"bc", false}},   {KnownTag::cx, {"cx", false}},  {KnownTag::dl, {"dl", false}},
    {KnownTag::dr, {"dr", false}},   {KnownTag::di, {"di", false}},  {KnownTag::ds, {"ds", false}},
    {KnownTag::dq, {"dq", false}},   {KnownTag::dt, {"dt", false}},  {KnownTag::zm, {"zm", false}},
    {KnownTag::fi, {"fi", false}},   {KnownTag::fp, {"fp", false}},  {KnownTag::iq, {"iq", false}},
    {KnownTag::ip, {"ip", false}},   {KnownTag::pq, {"pq", true}},   {KnownTag::CG, {"CG", false}},
    {KnownTag::mq, {"mq", false}},   {KnownTag::np, {"np", false}},  {KnownTag::ec, {"ec", false}},
    {KnownTag::pa, {"pa", true}},    {KnownTag::ps, {"ps", true}},   {KnownTag::pm, {"pm", true}},
    {KnownTag::pi, {"pi", true}},    {KnownTag::pd, {"pd", true}},   {KnownTag::pc, {"pc", true}},
    {KnownTag::px, {"px", true}},    {KnownTag::pe, {"pe", true}},   {KnownTag::pg, {"pg", true}},
    {KnownTag::pw, {"pw", false}},   {KnownTag::qe, {"qe", false}},  {KnownTag::we, {"we", false}},
    {KnownTag::qs, {"qs", false}},   {KnownTag::ws, {"ws", false}},  {KnownTag::rq, {"rq", false}},
    {KnownTag::RG, {"RG", false}},   {KnownTag::ri, {"ri", false}},  {KnownTag::rp, {"rp", false}},
    {KnownTag::sc, {"sc", false}},   {KnownTag::sz, {"sz", false}},  {KnownTag::sn, {"sn", false}},
    {KnownTag::sf, {"sf", true}},    {KnownTag::sq, {"sq", false}},  {KnownTag::st, {"st", false}},
    {KnownTag::MM, {"MM", false}},   {KnownTag::ML, {"ML", false}},  {KnownTag::ff, {"ff", false}},
    {KnownTag::QUAL, {"  ", false}}, {KnownTag::SEQ, {"  ", false}},
};

}  // namespace

// The reference points into the table, which is never modified, so it stays valid until static
// objects are destroyed at program exit.
const KnownTagInfo& KnownTagLookup(KnownTag tag)
{
    const auto found = Table.find(tag);
    // The text of the keyed lookup's own error in the library this table
    // was first built with; callers have matched on it.
    if (found == Table.end()) throw std::out_of_range{"_Map_base::at"};
    return found->second;
}

// Returns a copy of the label. Labels do not identify a tag uniquely: QUAL and SEQ share the same
// one.
std::string KnownTagLabel(KnownTag tag) { return KnownTagLookup(tag).Label; }

}  // namespace BAM
}  // namespace Helvix
