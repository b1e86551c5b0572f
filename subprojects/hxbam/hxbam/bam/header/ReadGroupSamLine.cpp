// The @RG line of a read group: ID, PL, DS and the SAM tags, each a TAG:value
// field after a tab.

#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxbam/bam/header/SamHeaderField.h>

#include <array>
#include <map>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {
namespace {

// Written names, indexed by PlatformModel.
constexpr std::array<std::string_view, 6> PlatformModelNames{"ORBEX",    "QJ",    "KOVRAN",
                                                             "KOVRANII", "ZELTA", "MIRU"};

// Read names: the written ones, and DUV, an older name of MIRU that is read
// but never written.
const std::map<std::string, PlatformModel, std::less<>> PlatformModelsByName = [] {
    // The transparent comparator std::less<> lets FromSam look up a string_view without first
    // building a std::string from it.
    std::map<std::string, PlatformModel, std::less<>> byName;
    for (std::size_t i = 0; i < PlatformModelNames.size(); ++i)
        byName.emplace(PlatformModelNames[i], static_cast<PlatformModel>(i));
    // The extra name works in one direction: PM:DUV is read as MIRU, and ToSam then writes the
    // array's name for that model.
    byName.emplace("DUV", PlatformModel::MIRU);
    return byName;
}();

}  // namespace

// Takes the fields in the order of the line. A repeated text tag or custom tag keeps its last
// value. An exception from the reader or from the callback leaves through here, so the caller gets
// no half-filled read group.
ReadGroupInfo ReadGroupInfo::FromSam(const std::string& line)
{
    ReadGroupInfo readGroup;
    std::map<std::string, std::string> custom;
    // The pointers lead into the local readGroup, so the map must not outlive this call. A new
    // plain text tag needs a row here and one in ToSam, or it would be read and then not written.
    const std::map<std::string_view, std::string*> textFields{
        {"CN", &readGroup.sequencingCenter_},
        {"DT", &readGroup.date_},
        {"FO", &readGroup.flowOrder_},
        {"KS", &readGroup.keySequence_},
        {"LB", &readGroup.library_},
        {"PG", &readGroup.programs_},
        {"PI", &readGroup.predictedInsertSize_},
        {"PU", &readGroup.movieName_},
        {"SM", &readGroup.sample_}};
    ForEachSamHeaderField(line, [&](std::string_view tag, std::string_view value) {
        if (tag == "ID") {
            readGroup.SetId(std::string{value});
        } else if (const auto field = textFields.find(tag); field != textFields.end()) {
            *field->second = value;
        } else if (tag == "DS") {
            readGroup.DecodeSamDescription(std::string{value});
        } else if (tag == "PM") {
            const auto model = PlatformModelsByName.find(value);
            if (model == PlatformModelsByName.end()) {
                throw std::runtime_error{"[hxbam] read group ERROR: unknown platform model '" +
                                         std::string{value} + "'"};
            }
            // Without a PM field the model keeps the default of a new ReadGroupInfo.
            readGroup.platformModel_ = model->second;
        } else if (tag != "PL") {
            // PL is dropped rather than kept as a custom tag: ToSam writes its own PL from
            // Platform(), and a kept one would appear a second time.
            custom[std::string{tag}] = value;
        }
    });
    readGroup.customTags_ = std::move(custom);
    return readGroup;
}

// Writes ID, PL and PM on each call, while DS and the text fields are left out when empty. Custom
// tags come last in map order, so their order in the line read is not kept.
std::string ReadGroupInfo::ToSam() const
{
    std::string line{"@RG"};
    AppendSamTag(line, "ID", id_);
    AppendSamTag(line, "PL", Platform());
    const std::string description = EncodeSamDescription();
    if (!description.empty()) AppendSamTag(line, "DS", description);
    for (const auto& [tag, value] :
         {std::pair<std::string_view, const std::string&>{"CN", sequencingCenter_},
          {"DT", date_},
          {"FO", flowOrder_},
          {"KS", keySequence_},
          {"LB", library_},
          {"PG", programs_},
          {"PI", predictedInsertSize_},
          {"PU", movieName_},
          {"SM", sample_}}) {
        if (!value.empty()) AppendSamTag(line, tag, value);
    }
    const auto model = static_cast<int32_t>(platformModel_);
    // With six names the indexes 0 to 5 pass; a model cast from 6 or -1 throws instead of reading
    // outside the array.
    if (model < 0 || static_cast<std::size_t>(model) >= PlatformModelNames.size())
        throw std::runtime_error{"[hxbam] read group ERROR: unrecognized platform model type"};
    AppendSamTag(line, "PM", PlatformModelNames[static_cast<std::size_t>(model)]);
    for (const auto& [tag, value] : customTags_)
        AppendSamTag(line, tag, value);
    return line;
}

std::string ToSam(const ReadGroupInfo& readGroup) { return readGroup.ToSam(); }

}  // namespace BAM
}  // namespace Helvix
