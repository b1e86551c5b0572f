/*
 * Checks the registry that binds each XML schema to a prefix and a URI and answers lookups from
 * schema to namespace, from URI to schema and from element label to schema. A new registry already
 * holds a full set of defaults, and Register replaces the binding of a single schema. A URI or
 * label that is not known gives NONE, while a schema value outside the enumeration throws.
 */
#include <hxbam/dataset/NamespaceRegistry.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace Helvix::BAM;

namespace {

TEST(NamespaceRegistry, DefaultBindings)
{
    const NamespaceRegistry registry;
    EXPECT_EQ(registry.DefaultXsd(), XsdType::DATASETS);
    EXPECT_EQ(registry.DefaultNamespace().Prefix(), "hxds");
    // Fourteen schemas and the entry for NONE.
    EXPECT_EQ(registry.Entries().size(), 15u);

    // Several schemas have no prefix at all, so a prefix cannot identify a schema. The URI is what
    // the reverse lookup relies on.
    const std::vector<std::pair<XsdType, std::string>> prefixes{
        {XsdType::NONE, ""},
        {XsdType::AUTOMATION_CONSTRAINTS, ""},
        {XsdType::BASE_DATA_MODEL, "hxbase"},
        {XsdType::COLLECTION_METADATA, "hxmeta"},
        {XsdType::COMMON_MESSAGES, ""},
        {XsdType::DATA_MODEL, "hxdm"},
        {XsdType::DATA_STORE, ""},
        {XsdType::DATASETS, "hxds"},
        {XsdType::DECL_DATA, ""},
        {XsdType::PART_NUMBERS, "hxpn"},
        {XsdType::PRIMARY_METRICS, ""},
        {XsdType::REAGENT_KIT, "hxrk"},
        {XsdType::RIGHTS_AND_ROLES, ""},
        {XsdType::SAMPLE_INFO, "hxsample"},
        {XsdType::SEEDING_DATA, ""}};
    // A set drops repeats, so finding 14 entries at the end shows that no two schemas share a
    // default URI. Otherwise the reverse lookup could not be exact.
    std::set<std::string> uris;
    for (const auto& [xsd, prefix] : prefixes) {
        EXPECT_EQ(registry.Namespace(xsd).Prefix(), prefix) << static_cast<int>(xsd);
        if (xsd == XsdType::NONE) {
            EXPECT_EQ(registry.Namespace(xsd).Uri(), "");
        } else {
            const std::string& uri = registry.Namespace(xsd).Uri();
            EXPECT_TRUE(uri.ends_with(".xsd")) << uri;
            uris.insert(uri);
            // Every URI maps back to its own schema.
            EXPECT_EQ(registry.XsdForUri(uri), xsd) << uri;
        }
    }
    EXPECT_EQ(uris.size(), 14u);
}

TEST(NamespaceRegistry, SchemaOfElementLabels)
{
    const NamespaceRegistry registry;
    // Labels are matched whole and with their case: TotalLength is known, while hxds:TotalLength
    // and totallength both give NONE.
    const std::vector<std::pair<std::string, XsdType>> cases{
        {"TotalLength", XsdType::DATASETS},
        {"Collections", XsdType::COLLECTION_METADATA},
        {"AutomationParameter", XsdType::BASE_DATA_MODEL},
        {"BioSamplePointers", XsdType::SAMPLE_INFO},
        {"TubeSize", XsdType::REAGENT_KIT},
        {"hxds:TotalLength", XsdType::NONE},
        {"totallength", XsdType::NONE},
        {"EncodedValue", XsdType::NONE},
        {"", XsdType::NONE}};
    for (const auto& [label, xsd] : cases)
        EXPECT_EQ(registry.XsdForElement(label), xsd) << label;
}

TEST(NamespaceRegistry, UriLookup)
{
    NamespaceRegistry registry;
    const std::string sampleUri = registry.Namespace(XsdType::SAMPLE_INFO).Uri();
    EXPECT_EQ(registry.XsdForUri(sampleUri), XsdType::SAMPLE_INFO);
    EXPECT_EQ(registry.XsdForUri("urn:nobody"), XsdType::NONE);
    EXPECT_EQ(registry.XsdForUri(""), XsdType::NONE);

    // Registering a schema again overwrites its binding, so the new prefix and URI apply at once
    // and the count stays at 15.
    registry.Register(XsdType::DATASETS, NamespaceInfo{"ds", "urn:my:datasets"});
    EXPECT_EQ(registry.XsdForUri("urn:my:datasets"), XsdType::DATASETS);
    EXPECT_EQ(registry.Namespace(XsdType::DATASETS).Prefix(), "ds");
    EXPECT_EQ(registry.Entries().size(), 15u);

    // Two schemas on one URI: the lower one is found.
    registry.Register(XsdType::SEEDING_DATA, NamespaceInfo{"sd", sampleUri});
    EXPECT_EQ(registry.XsdForUri(sampleUri), XsdType::SAMPLE_INFO);
}

TEST(NamespaceRegistry, ValueOutsideTheEnumerationIsOutOfRange)
{
    const NamespaceRegistry registry;
    // With 15 entries the valid values run from 0 to 14, so 15 is the first one past the end.
    EXPECT_THROW(registry.Namespace(static_cast<XsdType>(15)), std::out_of_range);
}

}  // namespace
