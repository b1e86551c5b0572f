#pragma once

// The abstract entity classes most dataset elements derive from: a name, a
// description, a creation time and a version, and for the stricter kinds a
// meta type, a time-stamped name and a unique identifier. An element built
// by the program gets its generated values here (from GeneratedValues.h);
// one built from a document gets none, since the document has its own.
// Everything is kept in the inherited attributes and children.

#include <hxbam/dataset/DataSetElement.h>

#include <string>

namespace Helvix {
namespace BAM {

class Extensions;
class FileIndices;

// The version a new entity records.
const std::string& DefaultVersion();

// Read-only (EmptyText() when absent, never inserting), modifiable
// (inserting an empty value when absent) and setter (returning the element
// for chaining) forms of one attribute, named after it.
#define HXBAM_DATASET_ATTRIBUTE(Owner, Name)                          \
    const std::string& Name() const { return AttributeValue(#Name); } \
    std::string& Name() { return MutableAttribute(#Name); }           \
    Owner& Name(const std::string& value)                             \
    {                                                                 \
        SetAttributeValue(#Name, value);                              \
        return *this;                                                 \
    }

namespace internal {

class BaseEntityType : public DataSetElement
{
public:
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, CreatedAt)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, Description)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, Format)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, ModifiedAt)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, Name)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, ResourceId)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, Tags)
    HXBAM_DATASET_ATTRIBUTE(BaseEntityType, Version)

    // The first "Extensions" child, or a shared empty one; never changes the
    // tree and never fails.
    const BAM::Extensions& Extensions() const;
    // Appends an empty "Extensions" first when there is none.
    BAM::Extensions& Extensions();
    BaseEntityType& Extensions(const BAM::Extensions& extensions);

protected:
    // Adds CreatedAt (now) and Version (DefaultVersion()) when absent.
    BaseEntityType(std::string label, XsdType xsd);
    BaseEntityType(std::string label, FromDocument, XsdType xsd);
};

class StrictEntityType : public BaseEntityType
{
public:
    HXBAM_DATASET_ATTRIBUTE(StrictEntityType, MetaType)
    HXBAM_DATASET_ATTRIBUTE(StrictEntityType, TimeStampedName)
    HXBAM_DATASET_ATTRIBUTE(StrictEntityType, UniqueId)

protected:
    // Then sets MetaType, TimeStampedName (the meta type with '.' as '_' in
    // lower case, "-" and the compact time of now) and a new UniqueId.
    StrictEntityType(const std::string& metaType, std::string label, XsdType xsd);
    // The meta type is ignored: the document carries its own.
    StrictEntityType(const std::string& metaType, std::string label, FromDocument, XsdType xsd);
};

class InputOutputDataType : public StrictEntityType
{
protected:
    // Then sets ResourceId to the file name, unresolved.
    InputOutputDataType(const std::string& metaType, const std::string& fileName, std::string label,
                        XsdType xsd);
    // Only ResourceId is set, possibly empty, until the document's replaces it.
    InputOutputDataType(const std::string& metaType, const std::string& fileName, std::string label,
                        FromDocument, XsdType xsd);
};

class IndexedDataType : public InputOutputDataType
{
public:
    const BAM::FileIndices& FileIndices() const;
    BAM::FileIndices& FileIndices();
    IndexedDataType& FileIndices(const BAM::FileIndices& indices);

protected:
    using InputOutputDataType::InputOutputDataType;
};

class DataEntityType : public BaseEntityType
{
public:
    HXBAM_DATASET_ATTRIBUTE(DataEntityType, MetaType)
    HXBAM_DATASET_ATTRIBUTE(DataEntityType, SimpleValue)
    HXBAM_DATASET_ATTRIBUTE(DataEntityType, TimeStampedName)
    HXBAM_DATASET_ATTRIBUTE(DataEntityType, UniqueId)
    HXBAM_DATASET_ATTRIBUTE(DataEntityType, ValueDataType)

    const std::string& EncodedValue() const { return NamedChildText("EncodedValue"); }
    std::string& EncodedValue() { return MutableNamedChildText("EncodedValue"); }
    DataEntityType& EncodedValue(const std::string& value);

    const std::string& Checksum() const { return NamedChildText("Checksum"); }
    std::string& Checksum() { return MutableNamedChildText("Checksum"); }
    DataEntityType& Checksum(const std::string& value);

protected:
    DataEntityType(std::string label, XsdType xsd);
    DataEntityType(std::string label, FromDocument, XsdType xsd);
};

}  // namespace internal
}  // namespace BAM
}  // namespace Helvix
