/*
 * Answers two questions about a dataset document's XML: which schema a bare element label belongs
 * to, and which prefix and URI a schema is bound to. The two parts are independent. Labels are
 * looked up in one table shared by the whole process, while bindings sit in a map inside each
 * registry, filled with defaults by the constructor and replaced one at a time through Register. A
 * writer goes from label to schema to binding, and a reader goes back from a declared URI to the
 * schema. Rebinding a schema therefore changes the second and third steps but never the label
 * table.
 */
#include <hxbam/dataset/NamespaceRegistry.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace Helvix {
namespace BAM {
namespace {

// Every schema URI is this location, "/" and the schema's file name. The
// reader maps declarations back to schemas by exact comparison, so these
// texts are part of the document format and never change.
constexpr std::string_view SchemaBase = "http://schemas.helvix.example/dataset";

std::string SchemaUri(const char* fileName) { return std::string{SchemaBase} + '/' + fileName; }

// Built before main from constant data only; read-only afterwards.
const std::unordered_map<std::string_view, XsdType> ElementXsdTable = [] {
    // The keys are views of string literals, which last as long as the program. A view of a
    // temporary std::string added here would dangle.
    std::unordered_map<std::string_view, XsdType> table;
    // emplace keeps an existing entry, so a label listed under two schemas would stay with the one
    // added first. A label belongs in one list only.
    const auto add = [&table](XsdType xsd, std::initializer_list<std::string_view> labels) {
        for (const auto label : labels)
            table.emplace(label, xsd);
    };
    add(XsdType::BASE_DATA_MODEL, {"AutomationParameter",
                                   "AutomationParameters",
                                   "BinCount",
                                   "BinCounts",
                                   "BinLabel",
                                   "BinLabels",
                                   "BinWidth",
                                   "ExternalResource",
                                   "ExternalResources",
                                   "FileIndex",
                                   "FileIndices",
                                   "MaxBinValue",
                                   "MaxOutlierValue",
                                   "MetricDescription",
                                   "NumBins",
                                   "Properties",
                                   "Property",
                                   "Sample95thPct",
                                   "SampleMean",
                                   "SampleMed",
                                   "SampleSize",
                                   "SampleStd"});
    // Lookup compares whole labels, so related names such as "Contig", "Contigs" and "ContigSet"
    // each need their own entry.
    add(XsdType::DATASETS, {"AdapterDimerFraction",
                            "AlignmentSet",
                            "BarcodeConstruction",
                            "BarcodeSet",
                            "ConsensusAlignmentSet",
                            "ConsensusReadSet",
                            "Contig",
                            "Contigs",
                            "ContigSet",
                            "ControlReadLenDist",
                            "ControlReadQualDist",
                            "DataSetMetadata",
                            "DataSet",
                            "DataSets",
                            "Filter",
                            "Filters",
                            "HdfSubreadSet",
                            "InsertReadLenDist",
                            "InsertReadQualDist",
                            "MedianInsertDist",
                            "NumRecords",
                            "NumSequencingZmws",
                            "Organism",
                            "ParentTool",
                            "Ploidy",
                            "ProdDist",
                            "Provenance",
                            "ReadLenDist",
                            "ReadQualDist",
                            "ReadTypeDist",
                            "ReferenceSet",
                            "ShortInsertFraction",
                            "SubreadSet",
                            "SummaryStats",
                            "TotalLength",
                            "TranscriptSet",
                            "TranscriptAlignmentSet"});
    // The table answers for labels and does not bind the element classes, which pass their own
    // XsdType when constructed. "Collections" is listed here, for example, yet the Collections
    // class is built with NONE.
    add(XsdType::COLLECTION_METADATA, {"Automation",
                                       "AutomationName",
                                       "CellIndex",
                                       "CellPac",
                                       "CollectionFileCopy",
                                       "CollectionMetadata",
                                       "CollectionNumber",
                                       "CollectionPathUri",
                                       "Collections",
                                       "Concentration",
                                       "ConfigFileName",
                                       "CopyFiles",
                                       "InstCtrlVer",
                                       "MetricsVerbosity",
                                       "Name",
                                       "OutputOptions",
                                       "PlateId",
                                       "PPAConfig",
                                       "Primary",
                                       "Readout",
                                       "ResultsFolder",
                                       "RunDetails",
                                       "RunId",
                                       "SampleReuseEnabled",
                                       "SequencingCondition",
                                       "SigProcVer",
                                       "SizeSelectionEnabled",
                                       "StageHotstartEnabled",
                                       "UseCount",
                                       "WellName",
                                       "WellSample"});
    add(XsdType::SAMPLE_INFO, {"BioSample", "BioSamplePointer", "BioSamplePointers", "BioSamples"});
    add(XsdType::REAGENT_KIT,
        {"Reagent", "ReagentAutomationName", "ReagentKey", "ReagentKit", "ReagentKitType",
         "ReagentPlateRow", "ReagentPlateRowType", "ReagentTube", "ReagentTubes", "ReagentType",
         "ReagentTubeType", "SupplyKitDefinition", "SupplyKitSequencing", "TubeLocation",
         "TubeSize"});
    return table;
}();

}  // namespace

NamespaceInfo::NamespaceInfo(std::string prefix, std::string uri)
    : prefix_{std::move(prefix)}, uri_{std::move(uri)}
{}

// Uses constant data only and never the label table, so a registry can be built without depending
// on that table's initialisation.
NamespaceRegistry::NamespaceRegistry() : defaultXsd_{XsdType::DATASETS}
{
    const auto bind = [this](XsdType xsd, const char* prefix, const char* fileName) {
        entries_.insert_or_assign(xsd, NamespaceInfo{prefix, SchemaUri(fileName)});
    };
    // NONE gets an entry like the real schemas, so Namespace(NONE) returns a value instead of
    // throwing.
    entries_.insert_or_assign(XsdType::NONE, NamespaceInfo{"", ""});
    bind(XsdType::AUTOMATION_CONSTRAINTS, "", "AutomationConstraints.xsd");
    bind(XsdType::BASE_DATA_MODEL, "hxbase", "BaseDataModel.xsd");
    bind(XsdType::COLLECTION_METADATA, "hxmeta", "CollectionMetadata.xsd");
    bind(XsdType::COMMON_MESSAGES, "", "CommonMessages.xsd");
    bind(XsdType::DATA_MODEL, "hxdm", "DataModel.xsd");
    bind(XsdType::DATA_STORE, "", "DataStore.xsd");
    bind(XsdType::DATASETS, "hxds", "DataSets.xsd");
    bind(XsdType::DECL_DATA, "", "DeclaredData.xsd");
    bind(XsdType::PART_NUMBERS, "hxpn", "PartNumbers.xsd");
    bind(XsdType::PRIMARY_METRICS, "", "PrimaryMetrics.xsd");
    bind(XsdType::REAGENT_KIT, "hxrk", "ReagentKits.xsd");
    bind(XsdType::RIGHTS_AND_ROLES, "", "RightsAndRoles.xsd");
    bind(XsdType::SAMPLE_INFO, "hxsample", "SampleInfo.xsd");
    bind(XsdType::SEEDING_DATA, "", "SeedingData.xsd");
}

// The reference points into a map node. It stays valid when other schemas are registered, but
// registering the same schema again changes the object it refers to.
const NamespaceInfo& NamespaceRegistry::Namespace(XsdType xsd) const { return entries_.at(xsd); }

// Looked up on each call, so it follows later changes made by SetDefaultXsd as well as by
// Register.
const NamespaceInfo& NamespaceRegistry::DefaultNamespace() const { return Namespace(defaultXsd_); }

// Nothing stops two schemas from sharing a URI. XsdForUri then reports the one that comes first in
// the enumeration: with DATA_MODEL (5) and DATASETS (7) on one URI, it returns DATA_MODEL.
void NamespaceRegistry::Register(XsdType xsd, const NamespaceInfo& info)
{
    // A plain insert would leave the default binding in place, and operator[] would not compile
    // because NamespaceInfo has no default constructor.
    entries_.insert_or_assign(xsd, info);
}

// "Filter" gives DATASETS, but "hxds:Filter" gives NONE, so a caller has to strip the prefix
// first. An unknown label is not added to the table.
XsdType NamespaceRegistry::XsdForElement(std::string_view label) const
{
    const auto found = ElementXsdTable.find(label);
    return found == ElementXsdTable.end() ? XsdType::NONE : found->second;
}

XsdType NamespaceRegistry::XsdForUri(std::string_view uri) const
{
    // The map is ordered by enumeration value, which is what makes the first match the lowest
    // type. A linear scan is enough for the few entries a registry holds, and it needs no second
    // index that Register would have to keep in step.
    for (const auto& [xsd, info] : entries_) {
        if (info.Uri() == uri) return xsd;
    }
    return XsdType::NONE;
}

}  // namespace BAM
}  // namespace Helvix
