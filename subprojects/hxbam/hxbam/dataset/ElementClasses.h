#pragma once

// The typed element classes of dataset documents: the resources, lists,
// filters, samples and metadata, and DataSetBase with its ten dataset types,
// which carry the document's namespace registry, its directory and whether
// it was read from XML. ElementKindFromLabel tells the XML reader which
// class to build for a label.

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/dataset/EntityTypes.h>
#include <hxbam/dataset/RunMetadata.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {

// The class the reader builds for an element label; 0 is a plain element.
enum class ElementKind : std::int32_t
{
    GENERIC = 0,
    DATASET_METADATA = 1,
    AUTOMATION = 2,
    AUTOMATION_PARAMETER = 3,
    AUTOMATION_PARAMETERS = 4,
    BINDING_KIT = 5,
    BIO_SAMPLE = 6,
    BIO_SAMPLES = 7,
    DNA_BARCODE = 8,
    DNA_BARCODES = 9,
    COLLECTIONS = 10,
    COLLECTION_METADATA = 11,
    CONTROL_KIT = 12,
    EXTENSION_ELEMENT = 13,
    EXTENSIONS = 14,
    EXTERNAL_RESOURCE = 15,
    EXTERNAL_RESOURCES = 16,
    FILE_INDEX = 17,
    FILE_INDICES = 18,
    FILTER = 19,
    FILTERS = 20,
    PARENT_TOOL = 21,
    PPA_CONFIG = 22,
    PROPERTY = 23,
    PROPERTIES = 24,
    PROVENANCE = 25,
    REAGENT_TUBES = 26,
    SEQUENCING_KIT_PLATE = 27,
    SUPPLEMENTAL_RESOURCES = 28,
    TEMPLATE_PREP_KIT = 29,
    DATASET = 30,
    ALIGNMENT_SET = 31,
    BARCODE_SET = 32,
    CONSENSUS_ALIGNMENT_SET = 33,
    CONSENSUS_READ_SET = 34,
    CONTIG_SET = 35,
    HDF_SUBREAD_SET = 36,
    REFERENCE_SET = 37,
    SUBREAD_SET = 38,
    TRANSCRIPT_SET = 39,
    TRANSCRIPT_ALIGNMENT_SET = 40,
    SUB_DATASETS = 41
};

// The whole text must match a label exactly (case-sensitive); GENERIC when
// it does not.
ElementKind ElementKindFromLabel(std::string_view label);

// The eleven kinds that may stand at the root of a document.
bool IsDataSetKind(ElementKind kind);

class ExtensionElement : public internal::DataSetElement
{
public:
    ExtensionElement();
    explicit ExtensionElement(FromDocument);
};

class Extensions : public internal::ElementList<ExtensionElement>
{
public:
    Extensions();
    explicit Extensions(FromDocument);
};

class FileIndex : public internal::InputOutputDataType
{
public:
    FileIndex(const std::string& metaType, const std::string& fileName);
    FileIndex(const std::string& metaType, const std::string& fileName, FromDocument);
};

class FileIndices : public internal::ElementList<FileIndex>
{
public:
    FileIndices();
    explicit FileIndices(FromDocument);

    void Add(const FileIndex& index) { AppendChildCopy(index); }
    void Remove(const FileIndex& index) { RemoveEqualChildren(index); }
};

class ExternalResources;

class ExternalResource : public internal::IndexedDataType
{
public:
    ExternalResource(const std::string& metaType, const std::string& fileName);
    ExternalResource(const std::string& metaType, const std::string& fileName, FromDocument);
    // A BAM resource named by the file's name as given to it.
    explicit ExternalResource(const BamFile& file);

    // The resource opened as a BAM file, its ResourceId resolved against
    // directory (the directory of the document it came from): a relative id
    // means a file beside the document, wherever the run was started.
    BamFile ToBamFile(const std::string& directory) const;

    // Nested resources; a shared empty list when there are none.
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    ExternalResource& ExternalResources(const BAM::ExternalResources& resources);
};

// Resource lists grow without repeated ResourceIds (compared as stored,
// case-sensitive, unresolved).
namespace internal {

template <typename Self>
class ResourceList : public ElementList<ExternalResource>
{
public:
    void Add(const ExternalResource& resource);
    Self& operator+=(const Self& other);
    void Remove(const ExternalResource& resource) { RemoveEqualChildren(resource); }

protected:
    using ElementList<ExternalResource>::ElementList;
};

}  // namespace internal

class ExternalResources : public internal::ResourceList<ExternalResources>
{
public:
    ExternalResources();
    explicit ExternalResources(FromDocument);

    // ToBamFile of every resource, in order; the first that fails ends it.
    std::vector<BamFile> BamFiles(const std::string& directory) const;
};

class SupplementalResources : public internal::ResourceList<SupplementalResources>
{
public:
    SupplementalResources();
    explicit SupplementalResources(FromDocument);
};

class Property : public internal::DataSetElement
{
public:
    Property(const std::string& name, const std::string& value, const std::string& op);
    Property(const std::string& name, const std::string& value, const std::string& op,
             FromDocument);

    HXBAM_DATASET_ATTRIBUTE(Property, Name)
    HXBAM_DATASET_ATTRIBUTE(Property, Operator)
    HXBAM_DATASET_ATTRIBUTE(Property, Value)
};

class Properties : public internal::ElementList<Property>
{
public:
    Properties();
    explicit Properties(FromDocument);

    void Add(const Property& property) { AppendChildCopy(property); }
    void Remove(const Property& property) { RemoveEqualChildren(property); }
};

class Filter : public internal::DataSetElement
{
public:
    Filter();
    explicit Filter(FromDocument);

    const BAM::Properties& Properties() const;
    BAM::Properties& Properties();
    Filter& Properties(const BAM::Properties& properties);
};

class Filters : public internal::ElementList<Filter>
{
public:
    Filters();
    explicit Filters(FromDocument);

    void Add(const Filter& filter) { AppendChildCopy(filter); }
    // Every filter of other is appended, equal ones included.
    Filters& operator+=(const Filters& other);
    void Remove(const Filter& filter) { RemoveEqualChildren(filter); }
};

class BioSample : public internal::DataSetElement
{
public:
    explicit BioSample(const std::string& name);
    BioSample(const std::string& name, FromDocument);

    HXBAM_DATASET_ATTRIBUTE(BioSample, Name)
};

class BioSamples : public internal::ElementList<BioSample>
{
public:
    BioSamples();
    explicit BioSamples(FromDocument);

    void Add(const BioSample& sample) { AppendChildCopy(sample); }
    void Remove(const BioSample& sample) { RemoveEqualChildren(sample); }
};

class DNABarcode : public internal::DataSetElement
{
public:
    // UniqueId is a new identifier.
    explicit DNABarcode(const std::string& name);
    DNABarcode(const std::string& name, const std::string& uuid);
    DNABarcode(const std::string& name, FromDocument);
    DNABarcode(const std::string& name, const std::string& uuid, FromDocument);

    HXBAM_DATASET_ATTRIBUTE(DNABarcode, Name)
    HXBAM_DATASET_ATTRIBUTE(DNABarcode, UniqueId)
};

class DNABarcodes : public internal::ElementList<DNABarcode>
{
public:
    DNABarcodes();
    explicit DNABarcodes(FromDocument);

    void Add(const DNABarcode& barcode) { AppendChildCopy(barcode); }
    void Remove(const DNABarcode& barcode) { RemoveEqualChildren(barcode); }
};

class ParentTool : public internal::BaseEntityType
{
public:
    ParentTool();
    explicit ParentTool(FromDocument);
};

class ReagentTubes : public internal::BaseEntityType
{
public:
    ReagentTubes();
    explicit ReagentTubes(FromDocument);
};

class Provenance : public internal::DataSetElement
{
public:
    Provenance();
    explicit Provenance(FromDocument);

    HXBAM_DATASET_ATTRIBUTE(Provenance, CreatedBy)

    const BAM::ParentTool& ParentTool() const;
    BAM::ParentTool& ParentTool();
    Provenance& ParentTool(const BAM::ParentTool& tool);
};

class DataSetMetadata : public internal::DataSetElement
{
public:
    DataSetMetadata();
    explicit DataSetMetadata(FromDocument);
    // Children "TotalLength" then "NumRecords".
    DataSetMetadata(const std::string& numRecords, const std::string& totalLength);
    DataSetMetadata(const std::string& numRecords, const std::string& totalLength, FromDocument);

    // The shared empty metadata holds both counts, empty.
    static DataSetMetadata MakeEmptyElement() { return DataSetMetadata{"", ""}; }

    // TotalLength, then NumRecords: two counts are added; an empty or
    // non-numeric text of other leaves this one as it is, and an empty text
    // here takes other's.
    DataSetMetadata& operator+=(const DataSetMetadata& other);

    const std::string& TotalLength() const { return NamedChildText("TotalLength"); }
    std::string& TotalLength() { return MutableNamedChildText("TotalLength"); }
    DataSetMetadata& TotalLength(const std::string& length);

    const std::string& NumRecords() const { return NamedChildText("NumRecords"); }
    std::string& NumRecords() { return MutableNamedChildText("NumRecords"); }
    DataSetMetadata& NumRecords(const std::string& count);

    // The first child of "Collections": std::out_of_range when there is none.
    const BAM::CollectionMetadata& CollectionMetadata() const;
    // Appends "Collections" and a new CollectionMetadata in it as needed.
    BAM::CollectionMetadata& CollectionMetadata();
    DataSetMetadata& CollectionMetadata(const BAM::CollectionMetadata& metadata);

    const BAM::BioSamples& BioSamples() const;
    BAM::BioSamples& BioSamples();
    DataSetMetadata& BioSamples(const BAM::BioSamples& samples);

    const BAM::DNABarcodes& DNABarcodes() const;
    BAM::DNABarcodes& DNABarcodes();
    DataSetMetadata& DNABarcodes(const BAM::DNABarcodes& barcodes);

    const BAM::Provenance& Provenance() const;
    BAM::Provenance& Provenance();
    DataSetMetadata& Provenance(const BAM::Provenance& provenance);
};

class SubDataSets;

class DataSetBase : public internal::StrictEntityType
{
public:
    // The generic dataset, "DataSet".
    DataSetBase();
    explicit DataSetBase(FromDocument);

    // A new dataset of the class a label names exactly ("DataSet" for the
    // generic one); std::runtime_error for any other label.
    static std::shared_ptr<DataSetBase> Create(const std::string& label);
    static std::shared_ptr<DataSetBase> Create(const std::string& label, FromDocument);

    // Merges other into this dataset: metadata, external resources (no
    // ResourceId twice), filters, other itself as a sub-dataset, then the
    // supplemental resources. Other must be of the same type or generic.
    // Everything that could refuse the merge is checked before the first
    // change, so a refused merge leaves this dataset as it was.
    DataSetBase& operator+=(const DataSetBase& other);

    // Written as XML (DataSetIo.h).
    void Save(const std::string& filename, int pathMode) const;
    void SaveToStream(std::ostream& out, int pathMode) const;

    const NamespaceRegistry& Namespaces() const { return namespaces_; }
    NamespaceRegistry& Namespaces() { return namespaces_; }

    // The directory that relative resource paths are resolved against; the
    // working directory at construction.
    const std::string& Path() const { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    bool IsFromXml() const { return fromXml_; }
    void SetFromXml(bool fromXml) { fromXml_ = fromXml; }

    // Strict: std::out_of_range when the dataset has no such list.
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    DataSetBase& ExternalResources(const BAM::ExternalResources& resources);

    const BAM::SupplementalResources& SupplementalResources() const;
    BAM::SupplementalResources& SupplementalResources();
    DataSetBase& SupplementalResources(const BAM::SupplementalResources& resources);

    const BAM::Filters& Filters() const;
    BAM::Filters& Filters();
    DataSetBase& Filters(const BAM::Filters& filters);

    const BAM::SubDataSets& SubDataSets() const;
    BAM::SubDataSets& SubDataSets();
    DataSetBase& SubDataSets(const BAM::SubDataSets& subDataSets);

    const DataSetMetadata& Metadata() const;
    DataSetMetadata& Metadata();
    DataSetBase& Metadata(const DataSetMetadata& metadata);

protected:
    DataSetBase(const std::string& metaType, std::string label, XsdType xsd);
    DataSetBase(const std::string& metaType, std::string label, FromDocument, XsdType xsd);

private:
    NamespaceRegistry namespaces_;
    std::string path_;
    bool fromXml_ = false;
};

class SubDataSets : public internal::ElementList<DataSetBase>
{
public:
    SubDataSets();
    explicit SubDataSets(FromDocument);

    void Add(const DataSetBase& dataset) { AppendChildCopy(dataset); }
    SubDataSets& operator+=(const DataSetBase& dataset);
    SubDataSets& operator+=(const SubDataSets& other);
    void Remove(const DataSetBase& dataset) { RemoveEqualChildren(dataset); }
};

#define HXBAM_DATASET_CLASS(Class)    \
    class Class : public DataSetBase  \
    {                                 \
    public:                           \
        Class();                      \
        explicit Class(FromDocument); \
    };

HXBAM_DATASET_CLASS(AlignmentSet)
HXBAM_DATASET_CLASS(BarcodeSet)
HXBAM_DATASET_CLASS(ConsensusAlignmentSet)
HXBAM_DATASET_CLASS(ConsensusReadSet)
HXBAM_DATASET_CLASS(ContigSet)
HXBAM_DATASET_CLASS(HdfSubreadSet)
HXBAM_DATASET_CLASS(ReferenceSet)
HXBAM_DATASET_CLASS(SubreadSet)
HXBAM_DATASET_CLASS(TranscriptSet)
HXBAM_DATASET_CLASS(TranscriptAlignmentSet)

#undef HXBAM_DATASET_CLASS

// DataSetBase::Create with a single owner.
std::unique_ptr<DataSetBase> NewDataSet(const std::string& label);

}  // namespace BAM
}  // namespace Helvix
