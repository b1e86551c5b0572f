#pragma once

// The public handle on one dataset document: made by type, from a file
// name (XML, BAM, FASTA, FOFN), from a list of them, from a BAM file or from
// XML text; it offers the root's attributes and top-level children, the
// files its external resources name (resolved against the dataset's
// directory) and what the BAM files among them tell, and saves the document.
//
// A dataset read from an XML file resolves relative resource paths against
// that file's directory; one built from other inputs against the working
// directory at construction. Nothing is cached: every BAM query opens the
// files again.

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/dataset/DataSetIo.h>
#include <hxbam/dataset/ElementClasses.h>
#include <hxcopper/data/GenomicInterval.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

class DataSet
{
public:
    enum TypeEnum : int
    {
        GENERIC = 0,
        ALIGNMENT = 1,
        BARCODE = 2,
        CONSENSUS_ALIGNMENT = 3,
        CONSENSUS_READ = 4,
        CONTIG = 5,
        HDF_SUBREAD = 6,
        REFERENCE = 7,
        SUBREAD = 8,
        TRANSCRIPT = 9,
        TRANSCRIPT_ALIGNMENT = 10
    };

    DataSet();
    explicit DataSet(TypeEnum type);
    explicit DataSet(const BamFile& bamFile);
    explicit DataSet(const std::string& filename);
    explicit DataSet(const std::vector<std::string>& filenames);
    static DataSet FromXml(const std::string& xml);

    // Deep copies, through the document's XML text.
    DataSet(const DataSet& other);
    DataSet& operator=(const DataSet& other);
    DataSet(DataSet&&) noexcept = default;
    DataSet& operator=(DataSet&&) noexcept = default;
    ~DataSet();

    // Merges other into this dataset (DataSetBase::operator+=).
    DataSet& operator+=(const DataSet& other);

    void Save(const std::string& filename, int pathMode = 0) const;
    void SaveToStream(std::ostream& out, int pathMode = 0) const;

    // --- the root
    DataSetBase& Root() { return *root_; }
    const DataSetBase& Root() const { return *root_; }

    TypeEnum Type() const;
    DataSet& Type(TypeEnum type);
    static std::string TypeToName(TypeEnum type);
    // std::out_of_range for a text that names no dataset type.
    static TypeEnum NameToType(const std::string& name);

    // Any attribute of the root; reading a missing one adds it, empty.
    std::string& Attribute(const std::string& name);
    DataSet& Attribute(const std::string& name, const std::string& value);

    std::string& CreatedAt() { return Attribute("CreatedAt"); }
    std::string& Format() { return Attribute("Format"); }
    std::string& MetaType() { return Attribute("MetaType"); }
    std::string& ModifiedAt() { return Attribute("ModifiedAt"); }
    std::string& Name() { return Attribute("Name"); }
    std::string& ResourceId() { return Attribute("ResourceId"); }
    std::string& Tags() { return Attribute("Tags"); }
    std::string& TimeStampedName() { return Attribute("TimeStampedName"); }
    std::string& UniqueId() { return Attribute("UniqueId"); }
    std::string& Version() { return Attribute("Version"); }

    // The top-level children, added empty when missing.
    BAM::Extensions& Extensions() { return root_->Extensions(); }
    BAM::ExternalResources& ExternalResources() { return root_->ExternalResources(); }
    BAM::Filters& Filters() { return root_->Filters(); }
    DataSetMetadata& Metadata() { return root_->Metadata(); }
    BAM::SubDataSets& SubDataSets() { return root_->SubDataSets(); }
    BAM::SupplementalResources& SupplementalResources() { return root_->SupplementalResources(); }
    const NamespaceRegistry& Namespaces() const { return root_->Namespaces(); }

    // --- files
    const std::string& Path() const { return root_->Path(); }
    std::string ResolvePath(const std::string& path) const;
    std::vector<std::string> BamFilenames();
    std::vector<std::string> FastaFilenames();
    // Resources, their file indices and nested resources, depth first.
    std::vector<std::string> AllFilenames();
    std::vector<std::string> ResolvedResourceIds();
    std::vector<BamFile> BamFiles();
    BamHeader MergedBamHeader();
    std::set<std::string> Samples();
    std::set<std::string> SequencingChemistries();

    // The stretches of the BAM files' contigs that the filters select, by
    // contig name, then position. Each filter names one contig ("rname =")
    // and may bound it ("tstart <", "<=", "tend >", ">="); a filter's
    // properties narrow, several filters on a contig add up, and touching
    // stretches become one. Without filters every contig is selected whole.
    // A contig that the BAM headers give different lengths is an error.
    std::vector<Data::GenomicInterval> GenomicIntervals();

    // --- time stamps in the forms of dataset documents (TimeStamps.h)
    static std::string TimeStampNow();
    static std::string ToDataSetFormat(std::chrono::system_clock::time_point time);
    static std::string ToDataSetFormat(std::int64_t seconds);
    static std::string ToIso8601(std::chrono::system_clock::time_point time);
    static std::string ToIso8601(std::int64_t seconds);

private:
    explicit DataSet(std::unique_ptr<DataSetBase> root);
    std::vector<std::string> FilenamesOfMetaType(const std::string& part);

    std::unique_ptr<DataSetBase> root_;
};

// The merged header of the dataset's BAM files (DataSet::BamFilenames), in
// dataset order; a dataset without BAM files is the empty-list error.
BamHeader BamHeaderFromDataSet(DataSet& dataset);

}  // namespace BAM
}  // namespace Helvix
