/*
 * Constructors and child accessors for the base classes under the typed dataset elements. Plain
 * construction fills in generated values, while construction with FromDocument generates none, so
 * an element read from XML does not gain a time, version or id its document lacked. That holds
 * only while each constructor hands the tag on to its base.
 */
#include <hxbam/dataset/ElementClasses.h>
#include <hxbam/dataset/EntityTypes.h>
#include <hxbam/dataset/GeneratedValues.h>
#include <hxbam/dataset/TimeStamps.h>

#include <cctype>
#include <utility>

namespace Helvix {
namespace BAM {

const std::string& DefaultVersion()
{
    // Built on the first call, so constructors of static objects elsewhere can use it whatever the
    // initialisation order; the reference stays valid afterwards.
    static const std::string version{"3.0.1"};
    return version;
}

namespace internal {
namespace {

// Lower-cases the meta type, turns dots into underscores and appends a dash and the time: "Ab.Cd"
// gives "ab_cd-" and then the time text.
std::string TimeStampedNameFor(const std::string& metaType)
{
    std::string name;
    name.reserve(metaType.size() + 17);
    for (const char c : metaType) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        name += c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The clock is read again, so this may differ a little from CreatedAt.
    return name + '-' + ToDataSetFormat(GeneratedTime());
}

}  // namespace

BaseEntityType::BaseEntityType(std::string label, XsdType xsd)
    : DataSetElement{std::move(label), xsd}
{
    if (CreatedAt().empty()) CreatedAt(ToIso8601(GeneratedTime()));
    if (Version().empty()) Version(DefaultVersion());
}

BaseEntityType::BaseEntityType(std::string label, FromDocument, XsdType xsd)
    : DataSetElement{std::move(label), FromDocument{}, xsd}
{}

const BAM::Extensions& BaseEntityType::Extensions() const
{
    return FallbackChild<BAM::Extensions>("Extensions");
}

BAM::Extensions& BaseEntityType::Extensions()
{
    return EmptyCopyChild<BAM::Extensions>("Extensions");
}

BaseEntityType& BaseEntityType::Extensions(const BAM::Extensions& extensions)
{
    // The call without arguments picks the non-const overload, whose result is then assigned over.
    Extensions() = extensions;
    return *this;
}

StrictEntityType::StrictEntityType(const std::string& metaType, std::string label, XsdType xsd)
    : BaseEntityType{std::move(label), xsd}
{
    // The base constructor has already set CreatedAt and Version by this point.
    MetaType(metaType);
    TimeStampedName(TimeStampedNameFor(metaType));
    UniqueId(GeneratedUniqueId());
}

// The meta type is unnamed because it is ignored here; nothing is stored from it.
StrictEntityType::StrictEntityType(const std::string&, std::string label, FromDocument, XsdType xsd)
    : BaseEntityType{std::move(label), FromDocument{}, xsd}
{}

InputOutputDataType::InputOutputDataType(const std::string& metaType, const std::string& fileName,
                                         std::string label, XsdType xsd)
    : StrictEntityType{metaType, std::move(label), xsd}
{
    ResourceId(fileName);
}

InputOutputDataType::InputOutputDataType(const std::string& metaType, const std::string& fileName,
                                         std::string label, FromDocument, XsdType xsd)
    : StrictEntityType{metaType, std::move(label), FromDocument{}, xsd}
{
    // Unlike the meta type, the file name is applied even on the FromDocument path.
    ResourceId(fileName);
}

const BAM::FileIndices& IndexedDataType::FileIndices() const
{
    return FallbackChild<BAM::FileIndices>("FileIndices");
}

BAM::FileIndices& IndexedDataType::FileIndices()
{
    return EmptyCopyChild<BAM::FileIndices>("FileIndices");
}

IndexedDataType& IndexedDataType::FileIndices(const BAM::FileIndices& indices)
{
    FileIndices() = indices;
    return *this;
}

DataEntityType::DataEntityType(std::string label, XsdType xsd)
    : BaseEntityType{std::move(label), xsd}
{}

DataEntityType::DataEntityType(std::string label, FromDocument, XsdType xsd)
    : BaseEntityType{std::move(label), FromDocument{}, xsd}
{}

DataEntityType& DataEntityType::EncodedValue(const std::string& value)
{
    // Kept as the text of a child element, not as an attribute.
    SetNamedChildText("EncodedValue", value);
    return *this;
}

DataEntityType& DataEntityType::Checksum(const std::string& value)
{
    SetNamedChildText("Checksum", value);
    return *this;
}

}  // namespace internal
}  // namespace BAM
}  // namespace Helvix
