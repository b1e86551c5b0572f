#pragma once

// The fourteen XML schemas a dataset document mixes, the prefix and URI
// each is bound to in one document, and which schema an element label
// belongs to.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Helvix {
namespace BAM {

enum class XsdType : std::int32_t
{
    NONE = 0,
    AUTOMATION_CONSTRAINTS,
    BASE_DATA_MODEL,
    COLLECTION_METADATA,
    COMMON_MESSAGES,
    DATA_MODEL,
    DATA_STORE,
    DATASETS,
    DECL_DATA,
    PART_NUMBERS,
    PRIMARY_METRICS,
    REAGENT_KIT,
    RIGHTS_AND_ROLES,
    SAMPLE_INFO,
    SEEDING_DATA
};

// The standard URI of the "xsi" prefix, which no schema of the registry has.
inline constexpr std::string_view XmlSchemaInstanceUri =
    "http://www.w3.org/2001/XMLSchema-instance";

class NamespaceInfo
{
public:
    NamespaceInfo(std::string prefix, std::string uri);

    const std::string& Prefix() const { return prefix_; }
    const std::string& Uri() const { return uri_; }

private:
    std::string prefix_;
    std::string uri_;
};

// Every schema always has an entry (bindings are replaced, never removed),
// so Namespace fails only for a value outside the enumeration.
class NamespaceRegistry
{
public:
    // The default prefixes and URIs; the default namespace is DATASETS.
    NamespaceRegistry();

    XsdType DefaultXsd() const { return defaultXsd_; }
    void SetDefaultXsd(XsdType xsd) { defaultXsd_ = xsd; }

    // Throws std::out_of_range ("map::at") for a type without entry.
    const NamespaceInfo& Namespace(XsdType xsd) const;
    const NamespaceInfo& DefaultNamespace() const;

    void Register(XsdType xsd, const NamespaceInfo& info);

    // The schema of a bare element label (no prefix, case-sensitive), NONE
    // when it has none. Independent of the journal's bindings.
    XsdType XsdForElement(std::string_view label) const;

    // The lowest type bound to exactly this URI; NONE when none is.
    XsdType XsdForUri(std::string_view uri) const;

    const std::map<XsdType, NamespaceInfo>& Entries() const { return entries_; }

private:
    std::map<XsdType, NamespaceInfo> entries_;
    XsdType defaultXsd_;
};

}  // namespace BAM
}  // namespace Helvix
