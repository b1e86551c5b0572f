/*
 * Implements the handle that owns one dataset tree and answers questions about the files it names.
 * Constructors get the tree from the reading functions or make it by type, then set the directory
 * against which relative resource paths are resolved. File queries walk the external resources,
 * resolve their ids and, where BAM content is needed, open the files found. Copying goes through
 * XML text, while saving and merging are passed on to the tree.
 */
#include <hxbam/dataset/DataSet.h>
#include <hxbam/dataset/TimeStamps.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace BAM {

namespace {

// Indexed by TypeEnum, so the order must follow the enum's values: SUBREAD is 8 and entry 8 is
// "SubreadSet".
const char* const DataSetTypeNames[] = {"DataSet",
                                        "AlignmentSet",
                                        "BarcodeSet",
                                        "ConsensusAlignmentSet",
                                        "ConsensusReadSet",
                                        "ContigSet",
                                        "HdfSubreadSet",
                                        "ReferenceSet",
                                        "SubreadSet",
                                        "TranscriptSet",
                                        "TranscriptAlignmentSet"};

// The bound 10 is the last index of DataSetTypeNames. A new type has to extend the enum, the
// table, this test and the loop in NameToType together.
bool ValidType(int type) { return type >= 0 && type <= 10; }

std::string Upper(std::string text)
{
    // The detour through unsigned char is needed because toupper is undefined for negative values,
    // which a plain char above 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    // The size test comes first: with a text shorter than the suffix, the unsigned subtraction
    // would wrap around.
    return text.size() >= suffix.size() &&
           Upper(text.substr(text.size() - suffix.size())) == Upper(suffix);
}

// Appends ids unresolved and in document order: a resource, then its file indices, then everything
// nested below it, before the next sibling.
void CollectResourceIds(const ExternalResources& resources, std::vector<std::string>& ids)
{
    for (std::size_t i = 0; i < resources.Children().size(); ++i) {
        const ExternalResource& resource = resources[i];
        ids.push_back(resource.ResourceId());
        const FileIndices& indices = resource.FileIndices();
        for (std::size_t j = 0; j < indices.Children().size(); ++j)
            ids.push_back(indices.Child<FileIndex>(j).ResourceId());
        CollectResourceIds(resource.ExternalResources(), ids);
    }
}

}  // namespace

DataSet::DataSet() : DataSet{GENERIC} {}

DataSet::DataSet(TypeEnum type)
{
    if (!ValidType(type))
        throw std::runtime_error{"[hxbam] dataset ERROR: encountered unsupported type"};
    root_ = NewDataSet(DataSetTypeNames[type]);
    // There is no document directory here, so relative paths added later resolve against the
    // directory current at this moment.
    root_->SetPath(CurrentWorkingDirectory());
}

DataSet::DataSet(const BamFile& bamFile) : DataSet{DataSetFromOneUri(bamFile.Filename())}
{
    root_->SetPath(CurrentWorkingDirectory());
}

DataSet::DataSet(const std::string& filename) : DataSet{DataSetFromOneUri(filename)}
{
    // The ending alone, in either case, decides the base directory: "reads.BAM" takes the working
    // directory, while "/data/run.xml" matches no ending, counts as XML and resolves against its
    // own directory.
    for (const char* ending : {".fofn", ".bam", ".fasta", ".fsa", ".fa"}) {
        if (EndsWithIgnoringCase(filename, ending)) {
            root_->SetPath(CurrentWorkingDirectory());
            return;
        }
    }
    root_->SetFromXml(true);
    root_->SetPath(DirectoryName(filename));
}

DataSet::DataSet(const std::vector<std::string>& filenames) : DataSet{DataSetFromUris(filenames)}
{
    root_->SetPath(CurrentWorkingDirectory());
}

// Takes ownership of a finished tree. The other members dereference root_ without a test, so it
// must not be null; a moved-from dataset holds null and may only be assigned to or destroyed.
DataSet::DataSet(std::unique_ptr<DataSetBase> root) : root_{std::move(root)} {}

DataSet DataSet::FromXml(const std::string& xml)
{
    DataSet dataset{DataSetFromXmlString(xml)};
    // XML text has no file of its own, so the working directory stands in for the document's
    // directory.
    dataset.root_->SetPath(CurrentWorkingDirectory());
    dataset.root_->SetFromXml(true);
    return dataset;
}

// Copying the root element itself would share its children between both datasets, and a change in
// one would show in the other. Writing and parsing the text builds separate elements; the path and
// the from-XML mark are then carried over by hand.
DataSet::DataSet(const DataSet& other)
{
    std::ostringstream text;
    DataSetToStream(*other.root_, text, 1);
    root_ = DataSetFromXmlString(text.str());
    root_->SetPath(other.root_->Path());
    root_->SetFromXml(other.root_->IsFromXml());
}

DataSet& DataSet::operator=(const DataSet& other)
{
    if (this != &other) {
        // The copy is completed before root_ is replaced, so a failure while writing or parsing
        // leaves this dataset as it was. References obtained earlier from the old tree end with
        // the replacement.
        DataSet copy{other};
        root_ = std::move(copy.root_);
    }
    return *this;
}

DataSet::~DataSet() = default;

DataSet& DataSet::operator+=(const DataSet& other)
{
    *root_ += *other.root_;
    return *this;
}

void DataSet::Save(const std::string& filename, int pathMode) const
{
    DataSetToFile(*root_, filename, pathMode);
}

void DataSet::SaveToStream(std::ostream& out, int pathMode) const
{
    DataSetToStream(*root_, out, pathMode);
}

// Read from the root's label at each call, without its prefix: "x:SubreadSet" gives SUBREAD. A
// root label outside the table throws std::out_of_range.
DataSet::TypeEnum DataSet::Type() const { return NameToType(std::string{root_->LocalName()}); }

DataSet& DataSet::Type(TypeEnum type)
{
    // Only the label changes; children and attributes stay. The new label is the bare table name,
    // so an earlier prefix is lost, while the as-read mark is kept. An invalid type throws before
    // anything is changed.
    root_->SetLabel(TypeToName(type), root_->IsLabelAsRead());
    return *this;
}

std::string DataSet::TypeToName(TypeEnum type)
{
    if (!ValidType(type))
        throw std::runtime_error{"[hxbam] dataset ERROR: encountered unsupported dataset type"};
    return DataSetTypeNames[type];
}

DataSet::TypeEnum DataSet::NameToType(const std::string& name)
{
    // Built from the name table on the first call and kept, so both directions of the conversion
    // share one source. The lookup is exact, including case.
    static const std::map<std::string, TypeEnum> types = [] {
        std::map<std::string, TypeEnum> table;
        for (int i = 0; i <= 10; ++i)
            table.emplace(DataSetTypeNames[i], static_cast<TypeEnum>(i));
        return table;
    }();
    const auto found = types.find(name);
    if (found == types.end())
        throw std::out_of_range{"[hxbam] dataset ERROR: no dataset type is named " +
                                Utility::Quoted(name)};
    return found->second;
}

std::string& DataSet::Attribute(const std::string& name) { return root_->MutableAttribute(name); }

DataSet& DataSet::Attribute(const std::string& name, const std::string& value)
{
    root_->SetAttributeValue(name, value);
    return *this;
}

std::string DataSet::ResolvePath(const std::string& path) const
{
    return ResolvedFilePath(path, root_->Path());
}

// Selects by a piece of the meta type, ignoring case: "bam" matches "Some.BamFile" as well as
// "BAM". Only top-level resources are looked at, not their file indices or nested resources.
// ExternalResources() may add an empty list to the root, which is why these queries are not const.
std::vector<std::string> DataSet::FilenamesOfMetaType(const std::string& part)
{
    const std::string wanted = Upper(part);
    const BAM::ExternalResources& resources = ExternalResources();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < resources.Children().size(); ++i) {
        const ExternalResource& resource = resources[i];
        const std::string& metaType = resource.MetaType();
        if (metaType.empty()) continue;
        if (Upper(metaType).find(wanted) != std::string::npos)
            names.push_back(ResolvePath(resource.ResourceId()));
    }
    return names;
}

std::vector<std::string> DataSet::BamFilenames() { return FilenamesOfMetaType("bam"); }

std::vector<std::string> DataSet::FastaFilenames() { return FilenamesOfMetaType("fasta"); }

// Takes in each resource whatever its meta type, and resolves the collected ids in place, so the
// order of the walk is kept.
std::vector<std::string> DataSet::AllFilenames()
{
    std::vector<std::string> ids;
    CollectResourceIds(ExternalResources(), ids);
    for (std::string& id : ids)
        id = ResolvePath(id);
    return ids;
}

// Unlike AllFilenames, this stays at the top level; unlike FilenamesOfMetaType, it does not
// filter, so there is one entry per resource.
std::vector<std::string> DataSet::ResolvedResourceIds()
{
    const BAM::ExternalResources& resources = ExternalResources();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < resources.Children().size(); ++i)
        ids.push_back(ResolvePath(resources[i].ResourceId()));
    return ids;
}

std::vector<BamFile> DataSet::BamFiles()
{
    std::vector<BamFile> files;
    for (const std::string& name : BamFilenames())
        files.emplace_back(name);
    return files;
}

namespace {

// The BAM:: formatting functions are given nanoseconds since the clock's epoch, whatever tick the
// system clock has.
std::int64_t Nanoseconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

// The BAM:: qualifier is needed: inside the class the bare name finds the static members, whose
// integer overload counts in seconds.
std::string DataSet::TimeStampNow() { return BAM::ToDataSetFormat(CurrentTime()); }

std::string DataSet::ToDataSetFormat(std::chrono::system_clock::time_point time)
{
    return BAM::ToDataSetFormat(Nanoseconds(time));
}

std::string DataSet::ToDataSetFormat(std::int64_t seconds)
{
    // Seconds become nanoseconds: 2 turns into 2,000,000,000. The product must fit 64 bits, which
    // limits the input to about 9.2 billion seconds on either side of zero.
    return BAM::ToDataSetFormat(seconds * 1'000'000'000);
}

std::string DataSet::ToIso8601(std::chrono::system_clock::time_point time)
{
    return BAM::ToIso8601(Nanoseconds(time));
}

std::string DataSet::ToIso8601(std::int64_t seconds)
{
    return BAM::ToIso8601(seconds * 1'000'000'000);
}

BamHeader DataSet::MergedBamHeader() { return BamHeaderFromDataSet(*this); }

BamHeader BamHeaderFromDataSet(DataSet& dataset)
{
    return BAM::MergedBamHeader(dataset.BamFilenames());
}

// Read groups that name the same sample, within a file or across files, give one entry. Without
// BAM files the set is empty.
std::set<std::string> DataSet::Samples()
{
    std::set<std::string> samples;
    for (const BamFile& file : BamFiles()) {
        for (const ReadGroupInfo& readGroup : file.Header().ReadGroups())
            samples.insert(readGroup.Sample());
    }
    return samples;
}

std::set<std::string> DataSet::SequencingChemistries()
{
    std::set<std::string> chemistries;
    for (const BamFile& file : BamFiles()) {
        // Tested file by file, so one unsuitable BAM fails the whole query and no partial set is
        // returned.
        if (!file.IsHelvixBam()) {
            throw std::runtime_error{
                "[hxbam] dataset ERROR: only Helvix BAMs are supported for fetching chemistry info"};
        }
        for (const ReadGroupInfo& readGroup : file.Header().ReadGroups())
            chemistries.insert(readGroup.SequencingChemistry());
    }
    return chemistries;
}

}  // namespace BAM
}  // namespace Helvix
