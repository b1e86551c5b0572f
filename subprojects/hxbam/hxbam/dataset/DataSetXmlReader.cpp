/*
 * Parses an XML stream with pugixml and rebuilds it as a tree of typed elements under one dataset
 * object. FromStream picks the root's class from its local name, copies the root's attributes,
 * enters its namespace declarations in the dataset's registry and then hands its children to
 * MakeElement, which descends depth first. Below the root, ElementKindFromLabel turns a local name
 * into a kind and MakeFromDocument turns the kind into an object. The root takes a separate path
 * because the caller owns it through a unique_ptr and because it holds the registry. An exception
 * at any point drops the partly built tree.
 */
#include <hxbam/dataset/DataSetXmlReader.h>
#include <hxcopper/utility/StringUtils.h>

#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

using internal::DataSetElement;

// A std::string rather than a literal, so that the throw sites can start a + concatenation with
// it.
const std::string ReaderError{"[hxbam] XML reader ERROR: "};

// The text after the first colon, a colon in first place included; the
// whole name when there is none.
std::string_view LocalName(std::string_view name)
{
    // Only the first colon counts, so "a:b:c" gives "b:c". The result is a view into the argument,
    // whose characters must outlive it.
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Serves the classes whose document constructor takes nothing but the tag. Classes that also want
// names or ids are built directly in MakeFromDocument.
template <typename T>
std::shared_ptr<DataSetElement> Make()
{
    return std::make_shared<T>(FromDocument{});
}

// The element for a label below the root, through its class's document
// constructor; the reader sets the label, attributes and children afterwards.
std::shared_ptr<DataSetElement> MakeFromDocument(ElementKind kind, const std::string& label)
{
    // There is no default case: a kind without a case of its own leaves the switch and ends as a
    // plain element, just as GENERIC does.
    switch (kind) {
        case ElementKind::DATASET_METADATA:
            return Make<DataSetMetadata>();
        case ElementKind::AUTOMATION:
            return Make<Automation>();
        case ElementKind::AUTOMATION_PARAMETER:
            return Make<AutomationParameter>();
        case ElementKind::AUTOMATION_PARAMETERS:
            return Make<AutomationParameters>();
        case ElementKind::BINDING_KIT:
            return Make<BindingKit>();
        case ElementKind::BIO_SAMPLE:
            return std::make_shared<BioSample>("", FromDocument{});
        case ElementKind::BIO_SAMPLES:
            return Make<BioSamples>();
        case ElementKind::DNA_BARCODE:
            return std::make_shared<DNABarcode>("", FromDocument{});
        case ElementKind::DNA_BARCODES:
            return Make<DNABarcodes>();
        case ElementKind::COLLECTIONS:
            return Make<Collections>();
        case ElementKind::COLLECTION_METADATA:
            return Make<CollectionMetadata>();
        case ElementKind::CONTROL_KIT:
            return Make<ControlKit>();
        case ElementKind::EXTENSION_ELEMENT:
            return Make<ExtensionElement>();
        case ElementKind::EXTENSIONS:
            return Make<Extensions>();
        case ElementKind::EXTERNAL_RESOURCE:
            return std::make_shared<ExternalResource>("", "", FromDocument{});
        case ElementKind::EXTERNAL_RESOURCES:
            return Make<ExternalResources>();
        case ElementKind::FILE_INDEX:
            return std::make_shared<FileIndex>("", "", FromDocument{});
        case ElementKind::FILE_INDICES:
            return Make<FileIndices>();
        case ElementKind::FILTER:
            return Make<Filter>();
        case ElementKind::FILTERS:
            return Make<Filters>();
        case ElementKind::PARENT_TOOL:
            return Make<ParentTool>();
        case ElementKind::PPA_CONFIG:
            return Make<PPAConfig>();
        case ElementKind::PROPERTY:
            return std::make_shared<Property>("", "", "", FromDocument{});
        case ElementKind::PROPERTIES:
            return Make<Properties>();
        case ElementKind::PROVENANCE:
            return Make<Provenance>();
        case ElementKind::REAGENT_TUBES:
            return Make<ReagentTubes>();
        case ElementKind::SEQUENCING_KIT_PLATE:
            return Make<SequencingKitPlate>();
        case ElementKind::SUPPLEMENTAL_RESOURCES:
            return Make<SupplementalResources>();
        case ElementKind::TEMPLATE_PREP_KIT:
            return Make<TemplatePrepKit>();
        // Datasets can also stand below the root, for instance inside a DataSets element. They are
        // then shared children like other elements, so the dataset kinds appear both here and in
        // MakeDataSet, and a new kind needs a case in both.
        case ElementKind::DATASET:
            return Make<DataSetBase>();
        case ElementKind::ALIGNMENT_SET:
            return Make<AlignmentSet>();
        case ElementKind::BARCODE_SET:
            return Make<BarcodeSet>();
        case ElementKind::CONSENSUS_ALIGNMENT_SET:
            return Make<ConsensusAlignmentSet>();
        case ElementKind::CONSENSUS_READ_SET:
            return Make<ConsensusReadSet>();
        case ElementKind::CONTIG_SET:
            return Make<ContigSet>();
        case ElementKind::HDF_SUBREAD_SET:
            return Make<HdfSubreadSet>();
        case ElementKind::REFERENCE_SET:
            return Make<ReferenceSet>();
        case ElementKind::SUBREAD_SET:
            return Make<SubreadSet>();
        case ElementKind::TRANSCRIPT_SET:
            return Make<TranscriptSet>();
        case ElementKind::TRANSCRIPT_ALIGNMENT_SET:
            return Make<TranscriptAlignmentSet>();
        case ElementKind::SUB_DATASETS:
            return Make<SubDataSets>();
        case ElementKind::GENERIC:
            break;
    }
    // XsdType::NONE records that no schema is known for the label. When the tree is written, the
    // schema is then looked up from the prefix or the element name instead of being taken from the
    // element.
    return std::make_shared<DataSetElement>(label, FromDocument{}, XsdType::NONE);
}

// Returns null for a kind that is no dataset, GENERIC included, and FromStream turns that into its
// error. A label may therefore be known to the class table and still be refused as a root.
std::unique_ptr<DataSetBase> MakeDataSet(ElementKind kind)
{
    switch (kind) {
        case ElementKind::DATASET:
            return std::make_unique<DataSetBase>(FromDocument{});
        case ElementKind::ALIGNMENT_SET:
            return std::make_unique<AlignmentSet>(FromDocument{});
        case ElementKind::BARCODE_SET:
            return std::make_unique<BarcodeSet>(FromDocument{});
        case ElementKind::CONSENSUS_ALIGNMENT_SET:
            return std::make_unique<ConsensusAlignmentSet>(FromDocument{});
        case ElementKind::CONSENSUS_READ_SET:
            return std::make_unique<ConsensusReadSet>(FromDocument{});
        case ElementKind::CONTIG_SET:
            return std::make_unique<ContigSet>(FromDocument{});
        case ElementKind::HDF_SUBREAD_SET:
            return std::make_unique<HdfSubreadSet>(FromDocument{});
        case ElementKind::REFERENCE_SET:
            return std::make_unique<ReferenceSet>(FromDocument{});
        case ElementKind::SUBREAD_SET:
            return std::make_unique<SubreadSet>(FromDocument{});
        case ElementKind::TRANSCRIPT_SET:
            return std::make_unique<TranscriptSet>(FromDocument{});
        case ElementKind::TRANSCRIPT_ALIGNMENT_SET:
            return std::make_unique<TranscriptAlignmentSet>(FromDocument{});
        default:
            return nullptr;
    }
}

// Runs after construction, so the document's values are set on top of whatever the document
// constructor has put there. pugixml has already expanded entities in them.
void CopyAttributes(const pugi::xml_node& node, DataSetElement& element)
{
    for (const auto& attribute : node.attributes())
        element.SetAttributeValue(attribute.name(), attribute.value());
}

// The root counts as level 1; the element is attached to its parent only
// once its whole subtree is complete.
void MakeElement(const pugi::xml_node& node, DataSetElement& parent, std::size_t depth)
{
    // Character data is a child node without a name in pugixml. It is skipped here because the
    // parent has already fetched its text through node.text().
    const std::string name = node.name();
    if (name.empty()) return;
    // A level equal to MaxDocumentDepth is still accepted and the next one throws. The test comes
    // before anything is built and also bounds the recursion of this function.
    if (depth > MaxDocumentDepth) {
        throw std::runtime_error{ReaderError + "elements nested deeper than " +
                                 std::to_string(MaxDocumentDepth) +
                                 " levels\n  element: " + Utility::VisibleText(name)};
    }
    auto element = MakeFromDocument(ElementKindFromLabel(LocalName(name)), name);
    // The class was chosen by the local name alone; the label set here is the full name with its
    // prefix, in place of the one from the constructor, which is empty for many classes.
    element->SetLabel(name, true);
    element->SetText(node.text().get());
    CopyAttributes(node, *element);
    for (const auto& child : node.children())
        MakeElement(child, *element, depth + 1);
    parent.Children().push_back(std::move(element));
}

// Declarations of a schema's URI bind it in the registry. A URI that no
// schema has stays an ordinary root attribute and binds nothing: the entry
// without schema must keep its empty prefix, or everything created later
// without a schema would be written under a prefix of the document's.
void RegisterNamespace(const std::string& name, const std::string& uri, NamespaceRegistry& registry)
{
    // A plain "xmlns" splits into one part and sets the default schema, "xmlns:p" into two, of
    // which the second is the prefix, and "xmlns:a:b" into three, which is refused. The count is
    // tested before the URI is looked up, so a malformed name is an error even when its URI
    // belongs to no known schema.
    const std::vector<std::string> parts = Utility::Split(name, ':');
    if (parts.size() > 2)
        throw std::runtime_error{ReaderError +
                                 "malformed xmlns attribute: " + Utility::VisibleText(name)};
    const XsdType xsd = registry.XsdForUri(uri);
    if (xsd == XsdType::NONE) return;
    if (parts.size() <= 1) {
        registry.SetDefaultXsd(xsd);
    } else {
        registry.Register(xsd, NamespaceInfo{parts[1], uri});
    }
}

}  // namespace

std::unique_ptr<DataSetBase> DataSetXmlReader::FromStream(std::istream& in)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load(in);
    if (!parsed) {
        throw std::runtime_error{ReaderError +
                                 "could not read XML document\n  reason: " + parsed.description()};
    }
    // document_element passes over the XML declaration and other nodes that may stand in front of
    // the root element.
    const pugi::xml_node root = document.document_element();
    if (!root) throw std::runtime_error{ReaderError + "could not fetch XML root node"};

    const std::string name = root.name();
    // This view points into name, which therefore has to stay alive and unchanged while localName
    // is used, down to the error message.
    const std::string_view localName = LocalName(name);
    auto dataset = MakeDataSet(ElementKindFromLabel(localName));
    if (!dataset) {
        throw std::runtime_error{ReaderError + "unknown data set label: " + std::string{localName}};
    }
    dataset->SetLabel(name, true);
    // Only the root's declarations reach the registry. One on a deeper element is copied by
    // MakeElement as an ordinary attribute, and it still binds its prefix for that subtree when
    // the document is written again.
    for (const auto& attribute : root.attributes()) {
        const std::string attributeName = attribute.name();
        dataset->SetAttributeValue(attributeName, attribute.value());
        if (attributeName.starts_with("xmlns"))
            RegisterNamespace(attributeName, attribute.value(), dataset->Namespaces());
    }
    for (const auto& child : root.children())
        MakeElement(child, *dataset, 2);
    return dataset;
}

}  // namespace BAM
}  // namespace Helvix
