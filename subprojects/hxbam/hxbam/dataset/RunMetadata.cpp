/*
 * Gives the run metadata part of a dataset document typed accessors over what is stored as plain
 * attributes, child elements and text. Automation parameters are found by name and converted
 * between text and numbers or booleans on every call, so the tree remains the single source of
 * their values. The control kit goes further and packs three sequences into one text child,
 * keeping a parsed copy that is checked against that text before use. CollectionMetadata ties
 * these elements together, and can also be built straight from an XML string, in which case its
 * descendants start as generic elements.
 */
#include <hxbam/dataset/RunMetadata.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

using internal::DataSetElement;

// Passed to both kinds of constructor below, though only a program-built element records it; one
// built from a document ignores it.
const std::string CollectionMetadataMetaType{"CollectionMetadata"};

// The default namespace a Collections element gives its subtree.
const std::string& CollectionMetadataUri()
{
    // Taken once from a registry with default bindings, so a Register call on some document's
    // registry does not change the namespace that Collections declares.
    static const std::string uri =
        NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri();
    return uri;
}

const std::string RawXmlError{
    "[hxbam] dataset ERROR: could not create CollectionMetadata from raw XML"};

// Namespace declarations are ordinary attributes to pugixml and are copied along with the rest. An
// attribute already present is overwritten, so the last of two with the same name wins.
void CopyAttributes(const pugi::xml_node& node, DataSetElement& element)
{
    for (const auto& attribute : node.attributes())
        element.MutableAttribute(attribute.name()) = attribute.value();
}

// Below the document element every node becomes a plain element, its
// namespace guessed from its name.
void AppendRawXmlElement(const pugi::xml_node& node, DataSetElement& parent, std::size_t depth)
{
    const std::string name = node.name();
    // Text nodes have no name in pugixml. They are skipped here because the parent has already
    // taken its text from its first child.
    if (name.empty()) return;
    // The document element counts as level 1, and a node at exactly MaxDocumentDepth is still
    // accepted. The limit also bounds this function's recursion.
    if (depth > MaxDocumentDepth) {
        throw std::runtime_error{RawXmlError + ", elements nested deeper than " +
                                 std::to_string(MaxDocumentDepth) + " levels"};
    }
    XsdType xsd = XsdType::COLLECTION_METADATA;
    // A substring search also matches names with a prefix or a longer ending: "hxsample:BioSample"
    // and "BioSamplePointers" both get SAMPLE_INFO. Likewise "AutomationParameters" gets
    // BASE_DATA_MODEL below, while "AutomationName" keeps the default.
    if (name.find("BioSample") != std::string::npos) {
        xsd = XsdType::SAMPLE_INFO;
    } else if (name.find("AutomationParameter") != std::string::npos) {
        xsd = XsdType::BASE_DATA_MODEL;
    }
    auto element = std::make_shared<DataSetElement>(name, xsd);
    // An element node has an empty value in pugixml, as does a missing node, so an element that
    // starts with a child element or has no children gets empty text.
    element->SetText(node.first_child().value());
    CopyAttributes(node, *element);
    for (const auto& child : node.children())
        AppendRawXmlElement(child, *element, depth + 1);
    // Attached only once its whole subtree is built, and after its earlier siblings, which keeps
    // document order.
    parent.Children().push_back(std::move(element));
}

}  // namespace

AutomationParameter::AutomationParameter()
    : DataSetElement{"AutomationParameter", XsdType::BASE_DATA_MODEL}
{}

// Delegates to the default constructor for label and schema, then stores the value as text;
// converting to and from other types is left to AutomationParameters.
AutomationParameter::AutomationParameter(const std::string& name, const std::string& type,
                                         const std::string& value)
    : AutomationParameter{}
{
    SetAttributeValue("Name", name);
    SetAttributeValue("ValueDataType", type);
    SetAttributeValue("SimpleValue", value);
}

AutomationParameter::AutomationParameter(FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::BASE_DATA_MODEL}
{}

AutomationParameters::AutomationParameters()
    : DataSetElement{"AutomationParameters", XsdType::BASE_DATA_MODEL}
{}

AutomationParameter& AutomationParameter::Name(const std::string& name)
{
    SetAttributeValue("Name", name);
    return *this;
}

AutomationParameter& AutomationParameter::ValueDataType(const std::string& type)
{
    SetAttributeValue("ValueDataType", type);
    return *this;
}

AutomationParameter& AutomationParameter::SimpleValue(const std::string& value)
{
    SetAttributeValue("SimpleValue", value);
    return *this;
}

AutomationParameters::AutomationParameters(FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::BASE_DATA_MODEL}
{}

// Returns the first match, so among parameters with the same name the later ones are neither read
// nor changed. Null children are skipped, and a child's label is not looked at, only its "Name"
// attribute.
std::optional<std::size_t> AutomationParameters::ParameterIndex(const std::string& name) const
{
    const auto& children = Children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i] && children[i]->AttributeValue("Name") == name) return i;
    }
    return std::nullopt;
}

bool AutomationParameters::HasParameter(const std::string& name) const
{
    return ParameterIndex(name).has_value();
}

// Throws when there is no such parameter, and the typed getters below pass that on; call
// HasParameter first when the parameter is optional. A parameter that exists without a
// "SimpleValue" does not throw but gives empty text.
std::string AutomationParameters::GetParameter(const std::string& name) const
{
    const auto index = ParameterIndex(name);
    if (!index) throw std::runtime_error{std::string{}};
    return Children()[*index]->AttributeValue("SimpleValue");
}

// An existing parameter is changed where it stands, keeping its position and other attributes; a
// new one goes to the end.
AutomationParameters& AutomationParameters::SetParameter(const std::string& name,
                                                         const std::string& type,
                                                         const std::string& value)
{
    const auto index = ParameterIndex(name);
    if (!index) {
        AppendChildCopy(AutomationParameter{name, type, value});
        return *this;
    }
    DataSetElement& parameter = *Children()[*index];
    // The type is rewritten with the value, so a parameter that a document declared differently
    // ends up with the type matching its new text.
    parameter.SetAttributeValue("ValueDataType", type);
    parameter.SetAttributeValue("SimpleValue", value);
    return *this;
}

namespace {

// Folding ASCII letters is all the global locale's upper-casing does here:
// nothing in the program leaves the C locale.
bool ReadBoolean(const std::string& text) { return Utility::EqualsIgnoringCase(text, "True"); }

// These spellings must stay readable by ReadBoolean, for which "True" in any letter case is true
// and everything else, including "1", is false.
std::string WrittenBoolean(bool value) { return value ? "True" : "False"; }

// As printf's "%f": six decimals, no exponent, so a large magnitude takes
// as many digits as it needs.
std::string WrittenDouble(double value)
{
    // With a null buffer snprintf writes nothing and returns the length needed, without the
    // terminator: 0.5 becomes "0.500000", so length is 8.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra 1 leaves room for the terminator, which lands on the string's own. Without it the
    // last digit would be cut off. Six decimals also limit what can be read back: 0.1234567 is
    // stored as "0.123457".
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return text;
}

}  // namespace

// The method's name is also the parameter's name in the document, through #Name, so renaming a
// method changes which parameter is read and written.
#define HXBAM_INT32_PARAMETER(Name)                                      \
    std::int32_t AutomationParameters::Name() const                      \
    {                                                                    \
        return Utility::ToInt32(GetParameter(#Name));                    \
    }                                                                    \
    AutomationParameters& AutomationParameters::Name(std::int32_t value) \
    {                                                                    \
        return SetParameter(#Name, "Int32", std::to_string(value));      \
    }

// The setter stores the six-decimal text, so the getter may return a slightly different number
// from the one that was set.
#define HXBAM_DOUBLE_PARAMETER(Name)                                                             \
    double AutomationParameters::Name() const { return Utility::ToDouble(GetParameter(#Name)); } \
    AutomationParameters& AutomationParameters::Name(double value)                               \
    {                                                                                            \
        return SetParameter(#Name, "Double", WrittenDouble(value));                              \
    }

#define HXBAM_BOOLEAN_PARAMETER(Name)                                                    \
    bool AutomationParameters::Name() const { return ReadBoolean(GetParameter(#Name)); } \
    AutomationParameters& AutomationParameters::Name(bool value)                         \
    {                                                                                    \
        return SetParameter(#Name, "Boolean", WrittenBoolean(value));                    \
    }

// Each line defines a getter and a chaining setter. InsertSize(2000), for example, stores the name
// "InsertSize", the type "Int32" and the value "2000".
HXBAM_INT32_PARAMETER(CellNFCIndex)
HXBAM_INT32_PARAMETER(CollectionNumber)
HXBAM_DOUBLE_PARAMETER(Exposure)
HXBAM_BOOLEAN_PARAMETER(ExtendFirst)
HXBAM_DOUBLE_PARAMETER(ExtensionTime)
HXBAM_INT32_PARAMETER(ExtraIMWashes)
HXBAM_BOOLEAN_PARAMETER(HasN2Switch)
HXBAM_DOUBLE_PARAMETER(ImmobilizationTime)
HXBAM_INT32_PARAMETER(InsertSize)
HXBAM_DOUBLE_PARAMETER(MovieLength)
HXBAM_BOOLEAN_PARAMETER(PCDinPlate)
HXBAM_BOOLEAN_PARAMETER(PreExtensionWorkflow)
HXBAM_DOUBLE_PARAMETER(SNRCut)
HXBAM_INT32_PARAMETER(TipSearchMaxDuration)
HXBAM_BOOLEAN_PARAMETER(UseStageHotStart)

#undef HXBAM_INT32_PARAMETER
#undef HXBAM_DOUBLE_PARAMETER
#undef HXBAM_BOOLEAN_PARAMETER

std::string AutomationParameters::HQRFMethod() const { return GetParameter("HQRFMethod"); }

// Written out by hand because a string needs no conversion; otherwise it behaves like the
// generated setters.
AutomationParameters& AutomationParameters::HQRFMethod(const std::string& value)
{
    return SetParameter("HQRFMethod", "String", value);
}

Automation::Automation() : DataSetElement{"Automation", XsdType::COLLECTION_METADATA} {}

Automation::Automation(FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::COLLECTION_METADATA}
{}

const BAM::AutomationParameters& Automation::AutomationParameters() const
{
    // The BAM:: qualifier is needed: within this class the bare name finds the accessor function
    // rather than the type.
    return FallbackChild<BAM::AutomationParameters>("AutomationParameters");
}

BAM::AutomationParameters& Automation::AutomationParameters()
{
    return EmptyCopyChild<BAM::AutomationParameters>("AutomationParameters");
}

Automation& Automation::AutomationParameters(const BAM::AutomationParameters& parameters)
{
    // This object is not const, so the call picks the modifiable overload and the assignment goes
    // into the tree.
    AutomationParameters() = parameters;
    return *this;
}

// The class name doubles as the element label, so renaming a kit class would change the documents
// it writes.
#define HXBAM_DATASET_KIT_CONSTRUCTORS(Class)                     \
    Class::Class() : Kit{#Class, XsdType::COLLECTION_METADATA} {} \
    Class::Class(FromDocument) : Kit{"", FromDocument{}, XsdType::COLLECTION_METADATA} {}

HXBAM_DATASET_KIT_CONSTRUCTORS(BindingKit)
HXBAM_DATASET_KIT_CONSTRUCTORS(ControlKit)
HXBAM_DATASET_KIT_CONSTRUCTORS(SequencingKitPlate)
HXBAM_DATASET_KIT_CONSTRUCTORS(TemplatePrepKit)

#undef HXBAM_DATASET_KIT_CONSTRUCTORS

namespace {

// Two characters, a backslash and the letter n, not a line break. A real line break in the text
// does not separate anything.
constexpr std::string_view PartSeparator = "\\n";

// Keeps empty pieces, so n separators always give n + 1 pieces and text without a separator gives
// one. Parts relies on this to find a sequence by its position even when others are empty.
std::vector<std::string> SplitAtSeparator(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = text.find(PartSeparator); at != std::string::npos;
         at = text.find(PartSeparator, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + PartSeparator.size();
    }
    // The rest after the last separator counts even when empty; without it, an empty custom
    // sequence would leave five pieces instead of six.
    pieces.push_back(text.substr(from));
    return pieces;
}

// Five separators make six pieces: titles at 0, 2 and 4, sequences at 1, 3 and 5. Parts reads them
// by those positions, so the two must change together.
std::string JoinedParts(const CustomSequenceParts& parts)
{
    const std::string separator{PartSeparator};
    return ">left_adapter" + separator + parts.leftAdapter + separator + ">right_adapter" +
           separator + parts.rightAdapter + separator + ">custom_sequence" + separator +
           parts.customSequence;
}

}  // namespace

// Stored in a child element of its own, separate from the LeftAdapter part inside
// "CustomSequence". Setting one leaves the other as it was; the same holds for the right side.
ControlKit& ControlKit::LeftAdaptorSequence(const std::string& sequence)
{
    SetNamedChildText("LeftAdaptorSequence", sequence);
    return *this;
}

ControlKit& ControlKit::LeftPrimerSequence(const std::string& sequence)
{
    SetNamedChildText("LeftPrimerSequence", sequence);
    return *this;
}

ControlKit& ControlKit::RightAdaptorSequence(const std::string& sequence)
{
    SetNamedChildText("RightAdaptorSequence", sequence);
    return *this;
}

ControlKit& ControlKit::RightPrimerSequence(const std::string& sequence)
{
    SetNamedChildText("RightPrimerSequence", sequence);
    return *this;
}

// Null means there is no "CustomSequence" child. Otherwise the pointer leads into cache_, and
// holds only until the cache is reset or replaced.
const CustomSequenceParts* ControlKit::Parts() const
{
    if (!ContainsChild("CustomSequence")) {
        cache_.reset();
        return nullptr;
    }
    const std::string& text = NamedChildText("CustomSequence");
    // Comparing the source text catches changes made to the child by other routes than SetPart,
    // since those do not touch the cache.
    if (cache_ && cache_->source == text) return &cache_->parts;
    // Dropped before parsing, so that a throw below leaves no parts behind from an older text.
    cache_.reset();
    const std::vector<std::string> pieces = SplitAtSeparator(text);
    if (pieces.size() != 6)
        throw std::runtime_error{"[hxbam] run metadata ERROR: malformatted CustomSequence node"};
    cache_ = PartsCache{{pieces[1], pieces[3], pieces[5]}, text};
    return &cache_->parts;
}

// Rewrites the whole text with one part replaced. If there was no text yet, the other two parts
// are written empty; if the existing text cannot be parsed, Parts throws before anything is
// changed.
ControlKit& ControlKit::SetPart(std::string CustomSequenceParts::*part, const std::string& sequence)
{
    // A separator inside a part would shift the pieces after it: one in the left adapter would
    // give seven pieces, which Parts rejects.
    if (sequence.find(PartSeparator) != std::string::npos)
        throw std::runtime_error{
            "[hxbam] run metadata ERROR: a CustomSequence part may not contain '\\n'"};
    const CustomSequenceParts* current = Parts();
    // Copied because current points into cache_, whose contents must stay in step with the text
    // until the new text is stored.
    CustomSequenceParts parts = current ? *current : CustomSequenceParts{};
    parts.*part = sequence;
    std::string text = JoinedParts(parts);
    SetNamedChildText("CustomSequence", text);
    // Must come after the text is stored, since both values are moved from here. The next Parts
    // call finds equal text and does not parse again.
    cache_ = PartsCache{std::move(parts), std::move(text)};
    return *this;
}

// The reference leads into the cache, so copy the text if it has to outlive a change to the kit.
// As with the other two parts, malformed text throws rather than reading as empty.
const std::string& ControlKit::LeftAdapter() const
{
    const CustomSequenceParts* parts = Parts();
    return parts ? parts->leftAdapter : EmptyText();
}

ControlKit& ControlKit::LeftAdapter(const std::string& sequence)
{
    return SetPart(&CustomSequenceParts::leftAdapter, sequence);
}

const std::string& ControlKit::RightAdapter() const
{
    const CustomSequenceParts* parts = Parts();
    return parts ? parts->rightAdapter : EmptyText();
}

ControlKit& ControlKit::RightAdapter(const std::string& sequence)
{
    return SetPart(&CustomSequenceParts::rightAdapter, sequence);
}

const std::string& ControlKit::CustomSequence() const
{
    const CustomSequenceParts* parts = Parts();
    return parts ? parts->customSequence : EmptyText();
}

ControlKit& ControlKit::CustomSequence(const std::string& sequence)
{
    return SetPart(&CustomSequenceParts::customSequence, sequence);
}

PPAConfig::PPAConfig() : DataSetElement{"PPAConfig", XsdType::COLLECTION_METADATA} {}

PPAConfig::PPAConfig(FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::COLLECTION_METADATA}
{}

PPAConfig& PPAConfig::Content(const std::string& content)
{
    SetText(content);
    return *this;
}

CollectionMetadata::CollectionMetadata() : CollectionMetadata{std::string{}} {}

// The associated text is held in a member beside the tree, not as an attribute or child.
CollectionMetadata::CollectionMetadata(std::string associatedText)
    : StrictEntityType{CollectionMetadataMetaType, "CollectionMetadata",
                       XsdType::COLLECTION_METADATA}
    , associatedText_{std::move(associatedText)}
{}

CollectionMetadata::CollectionMetadata(FromDocument)
    : CollectionMetadata{std::string{}, FromDocument{}}
{}

CollectionMetadata::CollectionMetadata(std::string associatedText, FromDocument)
    : StrictEntityType{CollectionMetadataMetaType, "CollectionMetadata", FromDocument{},
                       XsdType::COLLECTION_METADATA}
    , associatedText_{std::move(associatedText)}
{}

// Everything is copied out of the pugixml document, which is destroyed on return. Malformed XML
// throws with pugixml's status number in the message.
CollectionMetadata CollectionMetadata::FromRawXml(const std::string& xml)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(xml.c_str());
    if (parsed.status != pugi::status_ok) {
        throw std::runtime_error{RawXmlError +
                                 ", error code:" + std::to_string(static_cast<int>(parsed.status))};
    }
    const pugi::xml_node root = document.document_element();
    // Built as from a document, so no generated time or identifier mixes with the attributes in
    // the XML.
    CollectionMetadata result{FromDocument{}};
    result.SetLabel(root.name(), true);
    CopyAttributes(root, result);
    // The children start at depth 2 because the root, handled above, is level 1.
    for (const auto& child : root.children())
        AppendRawXmlElement(child, result, 2);
    return result;
}

// The pattern for all child accessors below: the const form only reads, the other gives a
// reference for changing the child, and the setter assigns through that reference.
const BAM::Automation& CollectionMetadata::Automation() const
{
    return FallbackChild<BAM::Automation>("Automation");
}
BAM::Automation& CollectionMetadata::Automation()
{
    return EmptyCopyChild<BAM::Automation>("Automation");
}
CollectionMetadata& CollectionMetadata::Automation(const BAM::Automation& automation)
{
    Automation() = automation;
    return *this;
}

const BAM::BindingKit& CollectionMetadata::BindingKit() const
{
    return FallbackChild<BAM::BindingKit>("BindingKit");
}
BAM::BindingKit& CollectionMetadata::BindingKit()
{
    return EmptyCopyChild<BAM::BindingKit>("BindingKit");
}
CollectionMetadata& CollectionMetadata::BindingKit(const BAM::BindingKit& kit)
{
    BindingKit() = kit;
    return *this;
}

const BAM::ControlKit& CollectionMetadata::ControlKit() const
{
    return FallbackChild<BAM::ControlKit>("ControlKit");
}
BAM::ControlKit& CollectionMetadata::ControlKit()
{
    return EmptyCopyChild<BAM::ControlKit>("ControlKit");
}
CollectionMetadata& CollectionMetadata::ControlKit(const BAM::ControlKit& kit)
{
    ControlKit() = kit;
    return *this;
}

const BAM::PPAConfig& CollectionMetadata::PPAConfig() const
{
    return FallbackChild<BAM::PPAConfig>("PPAConfig");
}
BAM::PPAConfig& CollectionMetadata::PPAConfig()
{
    return EmptyCopyChild<BAM::PPAConfig>("PPAConfig");
}
CollectionMetadata& CollectionMetadata::PPAConfig(const BAM::PPAConfig& config)
{
    PPAConfig() = config;
    return *this;
}

const BAM::SequencingKitPlate& CollectionMetadata::SequencingKitPlate() const
{
    return FallbackChild<BAM::SequencingKitPlate>("SequencingKitPlate");
}
BAM::SequencingKitPlate& CollectionMetadata::SequencingKitPlate()
{
    return EmptyCopyChild<BAM::SequencingKitPlate>("SequencingKitPlate");
}
CollectionMetadata& CollectionMetadata::SequencingKitPlate(const BAM::SequencingKitPlate& kit)
{
    SequencingKitPlate() = kit;
    return *this;
}

const BAM::TemplatePrepKit& CollectionMetadata::TemplatePrepKit() const
{
    return FallbackChild<BAM::TemplatePrepKit>("TemplatePrepKit");
}
BAM::TemplatePrepKit& CollectionMetadata::TemplatePrepKit()
{
    return EmptyCopyChild<BAM::TemplatePrepKit>("TemplatePrepKit");
}
CollectionMetadata& CollectionMetadata::TemplatePrepKit(const BAM::TemplatePrepKit& kit)
{
    TemplatePrepKit() = kit;
    return *this;
}

// The parameters are not a direct child: they sit inside the Automation element, and this is a
// shortcut through it.
const BAM::AutomationParameters& CollectionMetadata::AutomationParameters() const
{
    return Automation().AutomationParameters();
}
BAM::AutomationParameters& CollectionMetadata::AutomationParameters()
{
    // Not const, so both steps use the modifiable accessors and changes reach this element's own
    // tree.
    return Automation().AutomationParameters();
}
CollectionMetadata& CollectionMetadata::AutomationParameters(
    const BAM::AutomationParameters& parameters)
{
    AutomationParameters() = parameters;
    return *this;
}
bool CollectionMetadata::HasAutomationParameters() const
{
    // The outer element is tested first, so the inner question is put only to an Automation that
    // is really there.
    return HasAutomation() && Automation().HasAutomationParameters();
}

// The element has no schema of its own and instead carries an explicit "xmlns", which descendants
// without a prefix inherit under XML's namespace rules.
Collections::Collections() : DataSetElement{"Collections", XsdType::NONE}
{
    SetAttributeValue("xmlns", CollectionMetadataUri());
}

Collections::Collections(FromDocument) : DataSetElement{"", FromDocument{}, XsdType::NONE}
{
    // Set for an element from a document too, unlike the generated entity values, so both kinds
    // start out with the same default namespace.
    SetAttributeValue("xmlns", CollectionMetadataUri());
}

}  // namespace BAM
}  // namespace Helvix
