/*
 * Maps element labels to their kinds and implements the constructors, child accessors and merge
 * operators of the typed dataset elements. Constructors pass a label and a schema down to the base
 * classes; those tagged FromDocument serve the reader, which sets the label and the attributes
 * afterwards. Child accessors mostly come in threes: a const getter, a non-const getter, and a
 * setter that assigns through the non-const one. The child helper they call is picked per child,
 * by label and type. Merging appends copies, and resource lists also drop ids that they already
 * hold.
 */
#include <hxbam/dataset/ElementClasses.h>
#include <hxbam/dataset/GeneratedValues.h>
#include <hxbam/text/FileUtils.h>

#include <set>
#include <unordered_map>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

using internal::DataSetElement;

// Built before main from constant data only; read-only afterwards.
const std::unordered_map<std::string_view, ElementKind> ElementClassTable{
    {"DataSetMetadata", ElementKind::DATASET_METADATA},
    {"Automation", ElementKind::AUTOMATION},
    {"AutomationParameter", ElementKind::AUTOMATION_PARAMETER},
    {"AutomationParameters", ElementKind::AUTOMATION_PARAMETERS},
    {"BindingKit", ElementKind::BINDING_KIT},
    {"BioSample", ElementKind::BIO_SAMPLE},
    {"BioSamples", ElementKind::BIO_SAMPLES},
    {"DNABarcode", ElementKind::DNA_BARCODE},
    {"DNABarcodes", ElementKind::DNA_BARCODES},
    {"Collections", ElementKind::COLLECTIONS},
    {"CollectionMetadata", ElementKind::COLLECTION_METADATA},
    {"ControlKit", ElementKind::CONTROL_KIT},
    {"ExtensionElement", ElementKind::EXTENSION_ELEMENT},
    {"Extensions", ElementKind::EXTENSIONS},
    {"ExternalResource", ElementKind::EXTERNAL_RESOURCE},
    {"ExternalResources", ElementKind::EXTERNAL_RESOURCES},
    {"FileIndex", ElementKind::FILE_INDEX},
    {"FileIndices", ElementKind::FILE_INDICES},
    {"Filter", ElementKind::FILTER},
    {"Filters", ElementKind::FILTERS},
    {"ParentTool", ElementKind::PARENT_TOOL},
    {"PPAConfig", ElementKind::PPA_CONFIG},
    {"Property", ElementKind::PROPERTY},
    {"Properties", ElementKind::PROPERTIES},
    {"Provenance", ElementKind::PROVENANCE},
    {"ReagentTubes", ElementKind::REAGENT_TUBES},
    {"SequencingKitPlate", ElementKind::SEQUENCING_KIT_PLATE},
    {"SupplementalResources", ElementKind::SUPPLEMENTAL_RESOURCES},
    {"TemplatePrepKit", ElementKind::TEMPLATE_PREP_KIT},
    {"DataSet", ElementKind::DATASET},
    {"AlignmentSet", ElementKind::ALIGNMENT_SET},
    {"BarcodeSet", ElementKind::BARCODE_SET},
    {"ConsensusAlignmentSet", ElementKind::CONSENSUS_ALIGNMENT_SET},
    {"ConsensusReadSet", ElementKind::CONSENSUS_READ_SET},
    {"ContigSet", ElementKind::CONTIG_SET},
    {"HdfSubreadSet", ElementKind::HDF_SUBREAD_SET},
    {"ReferenceSet", ElementKind::REFERENCE_SET},
    {"SubreadSet", ElementKind::SUBREAD_SET},
    {"TranscriptSet", ElementKind::TRANSCRIPT_SET},
    {"TranscriptAlignmentSet", ElementKind::TRANSCRIPT_ALIGNMENT_SET},
    {"DataSets", ElementKind::SUB_DATASETS}};

}  // namespace

// The match is exact and sees case, and the label must come without its prefix, which the reader
// strips beforehand. An unknown label is no error but gives GENERIC.
ElementKind ElementKindFromLabel(std::string_view label)
{
    const auto found = ElementClassTable.find(label);
    return found == ElementClassTable.end() ? ElementKind::GENERIC : found->second;
}

// Relies on the order of the enumerators: a new dataset kind has to be declared between these two,
// or it is not recognised here.
bool IsDataSetKind(ElementKind kind)
{
    return kind >= ElementKind::DATASET && kind <= ElementKind::TRANSCRIPT_ALIGNMENT_SET;
}

// A list class whose ordinary constructor builds nothing but its element,
// and whose document constructor leaves the label for the reader to set.
#define HXBAM_PLAIN_CONSTRUCTORS(Class, Base, Label, Xsd) \
    Class::Class() : Base{Label, XsdType::Xsd} {}         \
    Class::Class(FromDocument) : Base{"", FromDocument{}, XsdType::Xsd} {}

// The arguments are the class, its direct base, the label and the schema. The base must be the
// direct one, because a constructor cannot initialise a more distant ordinary base. The label is
// used by the default constructor alone. It need not equal the class name: SubDataSets is labelled
// "DataSets".
HXBAM_PLAIN_CONSTRUCTORS(ExtensionElement, DataSetElement, "ExtensionElement", BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(Extensions, ElementList, "Extensions", BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(FileIndices, ElementList, "FileIndices", BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(ExternalResources, ResourceList, "ExternalResources", BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(SupplementalResources, ResourceList, "SupplementalResources",
                         BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(Properties, ElementList, "Properties", BASE_DATA_MODEL)
HXBAM_PLAIN_CONSTRUCTORS(Filters, ElementList, "Filters", DATASETS)
HXBAM_PLAIN_CONSTRUCTORS(BioSamples, ElementList, "BioSamples", SAMPLE_INFO)
HXBAM_PLAIN_CONSTRUCTORS(DNABarcodes, ElementList, "DNABarcodes", SAMPLE_INFO)
HXBAM_PLAIN_CONSTRUCTORS(Provenance, DataSetElement, "Provenance", DATASETS)
HXBAM_PLAIN_CONSTRUCTORS(DataSetMetadata, DataSetElement, "DataSetMetadata", DATASETS)
HXBAM_PLAIN_CONSTRUCTORS(SubDataSets, ElementList, "DataSets", DATASETS)

#undef HXBAM_PLAIN_CONSTRUCTORS

// Filter keeps its label in the document form too.
Filter::Filter() : DataSetElement{"Filter", XsdType::DATASETS} {}
Filter::Filter(FromDocument) : DataSetElement{"Filter", FromDocument{}, XsdType::DATASETS} {}

const BAM::Properties& Filter::Properties() const
{
    // The BAM:: qualifier is needed here and in the similar accessors, because inside the class
    // the plain name finds the member function and not the type.
    return FallbackChild<BAM::Properties>("Properties");
}
// The setter below assigns to what this returns, so it has to be a reference to the child inside
// this element, not to a temporary.
BAM::Properties& Filter::Properties() { return EmptyCopyChild<BAM::Properties>("Properties"); }
Filter& Filter::Properties(const BAM::Properties& properties)
{
    Properties() = properties;
    return *this;
}

// Appends copies in order without looking for equal filters, so adding the same list twice leaves
// its filters in twice.
Filters& Filters::operator+=(const Filters& other)
{
    for (std::size_t i = 0; i < other.Children().size(); ++i)
        AppendChildCopy(other.Child<Filter>(i));
    return *this;
}

FileIndex::FileIndex(const std::string& metaType, const std::string& fileName)
    : InputOutputDataType{metaType, fileName, "FileIndex", XsdType::BASE_DATA_MODEL}
{}

// The label is kept in the document form too. The reader passes empty strings for the other two
// arguments and replaces the label with the name it has read.
FileIndex::FileIndex(const std::string& metaType, const std::string& fileName, FromDocument)
    : InputOutputDataType{metaType, fileName, "FileIndex", FromDocument{}, XsdType::BASE_DATA_MODEL}
{}

ExternalResource::ExternalResource(const std::string& metaType, const std::string& fileName)
    : IndexedDataType{metaType, fileName, "ExternalResource", XsdType::BASE_DATA_MODEL}
{}

ExternalResource::ExternalResource(const std::string& metaType, const std::string& fileName,
                                   FromDocument)
    : IndexedDataType{metaType, fileName, "ExternalResource", FromDocument{},
                      XsdType::BASE_DATA_MODEL}
{}

// The meta type is the same for every BamFile given. For a resource of another type, the
// constructor with two arguments takes it explicitly.
ExternalResource::ExternalResource(const BamFile& file)
    : ExternalResource{"Helvix.SubreadFile.SubreadBamFile", file.Filename()}
{}

// Resolves the id against the directory for this call only; the stored ResourceId is not changed.
BamFile ExternalResource::ToBamFile(const std::string& directory) const
{
    return BamFile{ResolvedFilePath(ResourceId(), directory)};
}

// Gives one file per direct child, in stored order. Resources nested inside a child are not
// followed.
std::vector<BamFile> ExternalResources::BamFiles(const std::string& directory) const
{
    std::vector<BamFile> files;
    files.reserve(Children().size());
    for (std::size_t i = 0; i < Children().size(); ++i)
        files.push_back((*this)[i].ToBamFile(directory));
    return files;
}

const BAM::ExternalResources& ExternalResource::ExternalResources() const
{
    return FallbackChild<BAM::ExternalResources>("ExternalResources");
}
BAM::ExternalResources& ExternalResource::ExternalResources()
{
    return EmptyCopyChild<BAM::ExternalResources>("ExternalResources");
}
ExternalResource& ExternalResource::ExternalResources(const BAM::ExternalResources& resources)
{
    ExternalResources() = resources;
    return *this;
}

namespace internal {

// Keeps the first resource with a given id and ignores later ones, even if they differ in other
// respects. Ids are compared as stored text, so "a.bam" and "./a.bam" count as two resources. Each
// call scans the whole list.
template <typename Self>
void ResourceList<Self>::Add(const ExternalResource& resource)
{
    for (std::size_t i = 0; i < Children().size(); ++i) {
        if ((*this)[i].ResourceId() == resource.ResourceId()) return;
    }
    AppendChildCopy(resource);
}

// Works in two passes: it first notes which entries of other are missing here, then adds them.
// With a, b here and b, c, c in other, the noted places are 1 and 2; the first c is appended, Add
// turns away the second, and the result is a, b, c. Adding a list to itself notes nothing and so
// changes nothing.
template <typename Self>
Self& ResourceList<Self>::operator+=(const Self& other)
{
    std::set<std::string> present;
    for (std::size_t i = 0; i < Children().size(); ++i)
        present.insert((*this)[i].ResourceId());
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < other.Children().size(); ++i) {
        if (!present.contains(other[i].ResourceId())) missing.push_back(i);
    }
    // Add tests against the list as it grows, so an id that other holds
    // twice comes in once, from its first place.
    for (const std::size_t i : missing)
        Add(other[i]);
    // The cast holds because Self is the class that derives from ResourceList<Self>.
    return static_cast<Self&>(*this);
}

// The member templates are defined in this source file, so other translation units can link only
// to the instantiations made here. A further resource list class needs a line of its own, placed
// after the definitions.
template class ResourceList<ExternalResources>;
template class ResourceList<SupplementalResources>;

}  // namespace internal

Property::Property(const std::string& name, const std::string& value, const std::string& op)
    : DataSetElement{"Property", XsdType::BASE_DATA_MODEL}
{
    Name(name);
    Value(value);
    Operator(op);
}

// Differs from the constructor above only in the empty label, which the reader fills in.
Property::Property(const std::string& name, const std::string& value, const std::string& op,
                   FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::BASE_DATA_MODEL}
{
    Name(name);
    Value(value);
    Operator(op);
}

BioSample::BioSample(const std::string& name) : DataSetElement{"BioSample", XsdType::SAMPLE_INFO}
{
    Name(name);
}

BioSample::BioSample(const std::string& name, FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::SAMPLE_INFO}
{
    Name(name);
}

// Draws a new unique id for each barcode. The constructor with a uuid is for callers that already
// have one.
DNABarcode::DNABarcode(const std::string& name) : DNABarcode{name, GeneratedUniqueId()} {}

DNABarcode::DNABarcode(const std::string& name, const std::string& uuid)
    : DataSetElement{"DNABarcode", XsdType::SAMPLE_INFO}
{
    Name(name);
    UniqueId(uuid);
}

// An id is generated for the document form as well, before the reader copies the attributes of the
// element.
DNABarcode::DNABarcode(const std::string& name, FromDocument)
    : DNABarcode{name, GeneratedUniqueId(), FromDocument{}}
{}

DNABarcode::DNABarcode(const std::string& name, const std::string& uuid, FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::SAMPLE_INFO}
{
    Name(name);
    UniqueId(uuid);
}

ParentTool::ParentTool() : BaseEntityType{"ParentTool", XsdType::DATASETS} {}
ParentTool::ParentTool(FromDocument) : BaseEntityType{"", FromDocument{}, XsdType::DATASETS} {}

ReagentTubes::ReagentTubes() : BaseEntityType{"ReagentTubes", XsdType::REAGENT_KIT} {}
ReagentTubes::ReagentTubes(FromDocument) : BaseEntityType{"", FromDocument{}, XsdType::REAGENT_KIT}
{}

const BAM::ParentTool& Provenance::ParentTool() const
{
    return FallbackChild<BAM::ParentTool>("ParentTool");
}
BAM::ParentTool& Provenance::ParentTool() { return EmptyCopyChild<BAM::ParentTool>("ParentTool"); }
Provenance& Provenance::ParentTool(const BAM::ParentTool& tool)
{
    ParentTool() = tool;
    return *this;
}

// Both figures are kept as text in child elements and not as attributes, which is why the
// constructor goes through the two setters.
DataSetMetadata::DataSetMetadata(const std::string& numRecords, const std::string& totalLength)
    : DataSetElement{"DataSetMetadata", XsdType::DATASETS}
{
    TotalLength(totalLength);
    NumRecords(numRecords);
}

DataSetMetadata::DataSetMetadata(const std::string& numRecords, const std::string& totalLength,
                                 FromDocument)
    : DataSetElement{"", FromDocument{}, XsdType::DATASETS}
{
    TotalLength(totalLength);
    NumRecords(numRecords);
}

// The text is passed on as given; nothing here checks that it is a number.
DataSetMetadata& DataSetMetadata::TotalLength(const std::string& length)
{
    SetNamedChildText("TotalLength", length);
    return *this;
}

DataSetMetadata& DataSetMetadata::NumRecords(const std::string& count)
{
    SetNamedChildText("NumRecords", count);
    return *this;
}

const BAM::CollectionMetadata& DataSetMetadata::CollectionMetadata() const
{
    // Looks at the first entry of Collections only. This getter adds nothing, whereas the
    // non-const one below can extend the tree.
    return StrictChild<Collections>("Collections").Child<BAM::CollectionMetadata>(0);
}

BAM::CollectionMetadata& DataSetMetadata::CollectionMetadata()
{
    auto& collections = FreshChild<Collections>("Collections");
    // An empty Collections first receives a default CollectionMetadata, so that there is an entry
    // at index 0 to return a reference to.
    if (collections.Children().empty()) collections.AppendChildCopy(BAM::CollectionMetadata{});
    return collections.Child<BAM::CollectionMetadata>(0);
}

// Replaces the first entry and leaves any further ones in Collections as they are.
DataSetMetadata& DataSetMetadata::CollectionMetadata(const BAM::CollectionMetadata& metadata)
{
    CollectionMetadata() = metadata;
    return *this;
}

const BAM::BioSamples& DataSetMetadata::BioSamples() const
{
    return FallbackChild<BAM::BioSamples>("BioSamples");
}
BAM::BioSamples& DataSetMetadata::BioSamples()
{
    return EmptyCopyChild<BAM::BioSamples>("BioSamples");
}
DataSetMetadata& DataSetMetadata::BioSamples(const BAM::BioSamples& samples)
{
    BioSamples() = samples;
    return *this;
}

const BAM::DNABarcodes& DataSetMetadata::DNABarcodes() const
{
    return FallbackChild<BAM::DNABarcodes>("DNABarcodes");
}
BAM::DNABarcodes& DataSetMetadata::DNABarcodes()
{
    return EmptyCopyChild<BAM::DNABarcodes>("DNABarcodes");
}
DataSetMetadata& DataSetMetadata::DNABarcodes(const BAM::DNABarcodes& barcodes)
{
    DNABarcodes() = barcodes;
    return *this;
}

const BAM::Provenance& DataSetMetadata::Provenance() const
{
    return FallbackChild<BAM::Provenance>("Provenance");
}
BAM::Provenance& DataSetMetadata::Provenance()
{
    return EmptyCopyChild<BAM::Provenance>("Provenance");
}
DataSetMetadata& DataSetMetadata::Provenance(const BAM::Provenance& provenance)
{
    Provenance() = provenance;
    return *this;
}

DataSetBase::DataSetBase() : DataSetBase{"Helvix.DataSet.DataSet", "DataSet", XsdType::DATASETS} {}

// The meta type is passed as empty text, while the label is kept until the reader puts the
// document's name in its place.
DataSetBase::DataSetBase(FromDocument)
    : DataSetBase{"", "DataSet", FromDocument{}, XsdType::DATASETS}
{}

// The working directory is taken once, at construction. A later change of directory does not move
// the path of an existing dataset.
DataSetBase::DataSetBase(const std::string& metaType, std::string label, XsdType xsd)
    : StrictEntityType{metaType, std::move(label), xsd}, path_{CurrentWorkingDirectory()}
{}

DataSetBase::DataSetBase(const std::string& metaType, std::string label, FromDocument, XsdType xsd)
    : StrictEntityType{metaType, std::move(label), FromDocument{}, xsd}
    , path_{CurrentWorkingDirectory()}
{}

// The two resource lists go through StrictChild and FreshChild, while Filters, SubDataSets and
// Metadata use FallbackChild and EmptyCopyChild. The getters of one child have to stay with their
// own pair, since the pairs are separate helpers.
const BAM::ExternalResources& DataSetBase::ExternalResources() const
{
    return StrictChild<BAM::ExternalResources>("ExternalResources");
}
BAM::ExternalResources& DataSetBase::ExternalResources()
{
    return FreshChild<BAM::ExternalResources>("ExternalResources");
}
DataSetBase& DataSetBase::ExternalResources(const BAM::ExternalResources& resources)
{
    ExternalResources() = resources;
    return *this;
}

const BAM::SupplementalResources& DataSetBase::SupplementalResources() const
{
    return StrictChild<BAM::SupplementalResources>("SupplementalResources");
}
BAM::SupplementalResources& DataSetBase::SupplementalResources()
{
    return FreshChild<BAM::SupplementalResources>("SupplementalResources");
}
DataSetBase& DataSetBase::SupplementalResources(const BAM::SupplementalResources& resources)
{
    SupplementalResources() = resources;
    return *this;
}

const BAM::Filters& DataSetBase::Filters() const { return FallbackChild<BAM::Filters>("Filters"); }
BAM::Filters& DataSetBase::Filters() { return EmptyCopyChild<BAM::Filters>("Filters"); }
DataSetBase& DataSetBase::Filters(const BAM::Filters& filters)
{
    Filters() = filters;
    return *this;
}

// The child is stored under the label "DataSets", not under the class name, and a lookup has to
// use that label. ElementClassTable maps the same label to this class.
const BAM::SubDataSets& DataSetBase::SubDataSets() const
{
    return FallbackChild<BAM::SubDataSets>("DataSets");
}
BAM::SubDataSets& DataSetBase::SubDataSets()
{
    return EmptyCopyChild<BAM::SubDataSets>("DataSets");
}
DataSetBase& DataSetBase::SubDataSets(const BAM::SubDataSets& subDataSets)
{
    SubDataSets() = subDataSets;
    return *this;
}

const DataSetMetadata& DataSetBase::Metadata() const
{
    return FallbackChild<DataSetMetadata>("DataSetMetadata");
}
DataSetMetadata& DataSetBase::Metadata()
{
    return EmptyCopyChild<DataSetMetadata>("DataSetMetadata");
}
DataSetBase& DataSetBase::Metadata(const DataSetMetadata& metadata)
{
    Metadata() = metadata;
    return *this;
}

// Appends the dataset as a further entry without comparing it with those already present.
SubDataSets& SubDataSets::operator+=(const DataSetBase& dataset)
{
    AppendChildCopy(dataset);
    return *this;
}

// Takes over the entries of other one by one, so they become direct children here instead of a
// list nested in the list.
SubDataSets& SubDataSets::operator+=(const SubDataSets& other)
{
    for (std::size_t i = 0; i < other.Children().size(); ++i)
        AppendChildCopy(other.Child<DataSetBase>(i));
    return *this;
}

// The # operator turns the class name into text and adjacent literals are joined, so AlignmentSet
// gets the meta type "Helvix.DataSet.AlignmentSet" and the label "AlignmentSet". The document form
// leaves the meta type empty but keeps the label.
#define HXBAM_DATASET_CLASS_CONSTRUCTORS(Class)                                          \
    Class::Class() : DataSetBase{"Helvix.DataSet." #Class, #Class, XsdType::DATASETS} {} \
    Class::Class(FromDocument) : DataSetBase{"", #Class, FromDocument{}, XsdType::DATASETS} {}

// A new dataset class needs more than a line here: an entry in ElementClassTable and a case in
// both switches of the reader. Without the table entry its label counts as GENERIC, so it is
// refused as a root and becomes a plain element further down.
HXBAM_DATASET_CLASS_CONSTRUCTORS(AlignmentSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(BarcodeSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(ConsensusAlignmentSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(ConsensusReadSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(ContigSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(HdfSubreadSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(ReferenceSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(SubreadSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(TranscriptSet)
HXBAM_DATASET_CLASS_CONSTRUCTORS(TranscriptAlignmentSet)

#undef HXBAM_DATASET_CLASS_CONSTRUCTORS

}  // namespace BAM
}  // namespace Helvix
