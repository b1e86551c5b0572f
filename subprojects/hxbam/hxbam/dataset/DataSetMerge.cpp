#include <hxbam/dataset/ElementClasses.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Helvix {
namespace BAM {

namespace {

template <typename Class>
std::unique_ptr<DataSetBase> MakeDataSet(bool fromDocument)
{
    if (fromDocument) return std::make_unique<Class>(FromDocument{});
    return std::make_unique<Class>();
}

std::unique_ptr<DataSetBase> CreateDataSet(const std::string& label, bool fromDocument)
{
    using Maker = std::unique_ptr<DataSetBase> (*)(bool);
    static const std::pair<std::string_view, Maker> makers[] = {
        {"DataSet", &MakeDataSet<DataSetBase>},
        {"SubreadSet", &MakeDataSet<SubreadSet>},
        {"AlignmentSet", &MakeDataSet<AlignmentSet>},
        {"BarcodeSet", &MakeDataSet<BarcodeSet>},
        {"ConsensusAlignmentSet", &MakeDataSet<ConsensusAlignmentSet>},
        {"ConsensusReadSet", &MakeDataSet<ConsensusReadSet>},
        {"ContigSet", &MakeDataSet<ContigSet>},
        {"HdfSubreadSet", &MakeDataSet<HdfSubreadSet>},
        {"ReferenceSet", &MakeDataSet<ReferenceSet>},
        {"TranscriptSet", &MakeDataSet<TranscriptSet>},
        {"TranscriptAlignmentSet", &MakeDataSet<TranscriptAlignmentSet>},
    };
    for (const auto& [name, make] : makers) {
        if (name == label) return make(fromDocument);
    }
    throw std::runtime_error{"[hxbam] dataset ERROR: unsupported type: " + label};
}

bool ParseCount(const std::string& text, std::uint64_t& value)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && at == end;
}

// A sum of two counts; the target's text when either is not a count, so a
// merge never turns a number it cannot read into something else.
void CombineCount(std::string& target, const std::string& other)
{
    if (other.empty()) return;
    if (target.empty()) {
        target = other;
        return;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (!ParseCount(target, a) || !ParseCount(other, b)) return;
    if (b > UINT64_MAX - a) return;
    target = std::to_string(a + b);
}

// Every child of a resource list or filter list must be of its item class:
// checked before the merge changes anything.
template <typename Item>
void CheckItems(const internal::DataSetElement& list)
{
    for (std::size_t i = 0; i < list.Children().size(); ++i)
        static_cast<void>(list.Child<Item>(i));
}

}  // namespace

std::unique_ptr<DataSetBase> NewDataSet(const std::string& label)
{
    return CreateDataSet(label, false);
}

std::shared_ptr<DataSetBase> DataSetBase::Create(const std::string& label)
{
    return CreateDataSet(label, false);
}

std::shared_ptr<DataSetBase> DataSetBase::Create(const std::string& label, FromDocument)
{
    return CreateDataSet(label, true);
}

DataSetMetadata& DataSetMetadata::operator+=(const DataSetMetadata& other)
{
    const std::string otherLength = other.TotalLength();
    CombineCount(TotalLength(), otherLength);
    const std::string otherCount = other.NumRecords();
    CombineCount(NumRecords(), otherCount);
    return *this;
}

DataSetBase& DataSetBase::operator+=(const DataSetBase& other)
{
    if (other.LocalName() != LocalName() && other.LocalName() != "DataSet")
        throw std::runtime_error{"[hxbam] dataset ERROR: cannot merge different dataset types"};

    // A dataset merged into itself would hold itself as a sub-dataset, a
    // tree without end.
    if (&other == this)
        throw std::runtime_error{"[hxbam] dataset ERROR: cannot merge a dataset into itself"};

    // What could stop the merge half-way is tested first, on the other
    // dataset and on this one, so that a refused merge changes nothing.
    CheckItems<ExternalResource>(other.ExternalResources());
    if (ContainsChild("ExternalResources"))
        CheckItems<ExternalResource>(std::as_const(*this).ExternalResources());
    CheckItems<Filter>(other.Filters());
    const bool supplemental = other.ContainsChild("SupplementalResources");
    if (supplemental) {
        CheckItems<ExternalResource>(other.SupplementalResources());
        if (ContainsChild("SupplementalResources"))
            CheckItems<ExternalResource>(std::as_const(*this).SupplementalResources());
    }

    // Own copies of the lists read, so that a list other shares with this
    // dataset is not read while it grows.
    const BAM::Filters otherFilters = other.Filters();
    const BAM::ExternalResources otherResources = other.ExternalResources();
    Metadata() += other.Metadata();
    ExternalResources() += otherResources;
    Filters() += otherFilters;
    SubDataSets() += other;
    if (supplemental) SupplementalResources() += other.SupplementalResources();
    return *this;
}

}  // namespace BAM
}  // namespace Helvix
