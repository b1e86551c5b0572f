// The DS text of a read group: KEY=value entries separated by ";", the key
// ending at the first "=". Nothing is escaped, so a value holding ";" would
// split its entry in two on reading; such values are refused when written.

#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <boost/algorithm/string/predicate.hpp>

#include <array>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

// Indexed by BaseFeature; UNNAMED (12) has no DS name.
constexpr std::array<std::string_view, 22> BaseFeatureNames{"DeletionQV",
                                                            "DeletionTag",
                                                            "InsertionQV",
                                                            "MergeQV",
                                                            "SubstitutionQV",
                                                            "SubstitutionTag",
                                                            "Ipd",
                                                            "PulseWidth",
                                                            "PkMid",
                                                            "PkMean",
                                                            "PkMid2",
                                                            "PkMean2",
                                                            "",
                                                            "LabelQV",
                                                            "AltLabel",
                                                            "AltLabelQV",
                                                            "PulseMergeQV",
                                                            "PulseCall",
                                                            "PrePulseFrames",
                                                            "PulseCallWidth",
                                                            "StartFrame",
                                                            "PulseExclusion"};

// Array position is the enum value, here and in the quality names below, so the entries must keep
// the order of the enumerators: "Asymmetric" at position 2 is read as enum value 2 and written for
// it.
constexpr std::array<std::string_view, 4> BarcodeModeNames{"None", "Symmetric", "Asymmetric",
                                                           "Tailed"};
constexpr std::array<std::string_view, 3> BarcodeQualityNames{"None", "Score", "Probability"};

// The reverse of BaseFeatureNames, for reading. The empty name at 12 is left out, so an entry with
// an empty key ("=x") matches no feature. The name array is constexpr and therefore ready before
// this map is filled.
const std::map<std::string, BaseFeature, std::less<>> BaseFeaturesByName = [] {
    std::map<std::string, BaseFeature, std::less<>> byName;
    for (std::size_t i = 0; i < BaseFeatureNames.size(); ++i)
        if (!BaseFeatureNames[i].empty())
            byName.emplace(BaseFeatureNames[i], static_cast<BaseFeature>(i));
    return byName;
}();

// Inverts a name array into a name-to-enum map by casting each position to Enum. Empty names are
// not skipped here, and emplace keeps the first of two equal names, so an array passed in must
// hold distinct, non-empty names.
template <typename Enum, std::size_t N>
std::map<std::string, Enum> NameTable(const std::array<std::string_view, N>& names)
{
    std::map<std::string, Enum> byName;
    for (std::size_t i = 0; i < N; ++i)
        byName.emplace(names[i], static_cast<Enum>(i));
    return byName;
}

const std::map<std::string, BarcodeModeType> BarcodeModesByName =
    NameTable<BarcodeModeType>(BarcodeModeNames);
const std::map<std::string, BarcodeQualityType> BarcodeQualitiesByName =
    NameTable<BarcodeQualityType>(BarcodeQualityNames);

// The writing direction: the enum's integer value is the array index. Both ends are checked, the
// negative one first, because converting a negative index to size_t would make it a huge number.
// With the four barcode modes, value 3 gives "Tailed" and value 4 throws, with "what" completing
// the message.
template <typename Enum, std::size_t N>
std::string_view EnumName(Enum value, const std::array<std::string_view, N>& names,
                          const char* what)
{
    const auto index = static_cast<int32_t>(value);
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        throw std::runtime_error{std::string{"[hxbam] read group ERROR: unrecognized "} + what};
    return names[static_cast<std::size_t>(index)];
}

// Adds one KEY=value entry, preceded by ";" unless it is the first. The value is checked before
// the description is touched, so a refusal leaves the text as it was. "=" in a value needs no
// check because the reader cuts at the first one: "RUNID=a=b" reads back as "a=b". The key is not
// checked, so callers must pass one without ";" or "=".
void AppendEntry(std::string& description, std::string_view key, std::string_view value)
{
    if (value.find(';') != std::string_view::npos) {
        throw std::runtime_error{"[hxbam] read group ERROR: value of " + std::string{key} +
                                 " contains ';', which would split its description entry:\n"
                                 "  value: " +
                                 std::string{value}};
    }
    if (!description.empty()) description += ';';
    description += key;
    description += '=';
    description += value;
}

}  // namespace

// Gives the codec part of a key such as "Ipd:CodecV1". Only V2 asks the encoder, since a V2 name
// has to carry the bit counts that MakeFrameEncoder reads; for the other two codecs the encoder is
// ignored.
std::string FrameCodecName(FrameCodec codec, const Data::FrameEncoder& encoder)
{
    switch (codec) {
        case FrameCodec::FRAMES:
            return "Frames";
        case FrameCodec::V1:
            return "CodecV1";
        case FrameCodec::V2:
            return encoder.Name();
    }
    // Reached only by a value that matches none of the cases. With no default label, a compiler
    // can warn when a new enumerator lacks its case.
    throw std::runtime_error{"[hxbam] read group ERROR: unrecognized frame codec"};
}

// The V2 name is matched by its start because bit counts follow it, as in "CodecV2/3/5"; the other
// two names must match whole. Letter case counts for all three.
FrameCodec FrameCodecFromName(const std::string& name)
{
    if (name == "Frames") return FrameCodec::FRAMES;
    if (name == "CodecV1") return FrameCodec::V1;
    if (name.starts_with("CodecV2")) return FrameCodec::V2;
    throw std::runtime_error{"[hxbam] read group ERROR: unknown codec name '" + name + "'"};
}

// Any name not starting with "CodecV2" gets the V1 encoder, "Frames" and unknown names included,
// so an unknown name has to be caught by FrameCodecFromName before this is called.
Data::FrameEncoder MakeFrameEncoder(const std::string& name)
{
    if (!name.starts_with("CodecV2")) return Data::V1FrameEncoder{};
    const std::vector<std::string> fields = Utility::Split(name, '/');
    // Without both numbers there is no V2 codec to build, and guessing one
    // would decode every kinetics value of the read group wrongly.
    if (fields.size() < 3) {
        throw std::runtime_error{"[hxbam] read group ERROR: codec name '" + name +
                                 "' lacks its exponent and mantissa bits "
                                 "(CodecV2/<exponent bits>/<mantissa bits>)"};
    }
    // "CodecV2/3/5" splits into "CodecV2", "3" and "5", giving 3 exponent bits and 5 mantissa
    // bits; fields after the third are ignored.
    return Data::V2FrameEncoder{Utility::ToInt32(fields[1]), Utility::ToInt32(fields[2])};
}

// Builds the DS text in a local string, so a throw from any entry hands the caller no partial
// text. READTYPE is written even when empty. A read group of type SUBREAD whose only other content
// is the pulse width tag "pw" under V1 gives "READTYPE=SUBREAD;PulseWidth:CodecV1=pw".
std::string ReadGroupInfo::EncodeSamDescription() const
{
    std::string description;
    AppendEntry(description, "READTYPE", readType_);
    if (sourceReadType_) AppendEntry(description, "SOURCE", *sourceReadType_);

    for (const auto& [feature, tag] : baseFeatures_) {
        // Looked up before the empty-tag test, so an unnamed or out-of-range feature throws even
        // when its tag is empty.
        const std::string_view name = EnumName(feature, BaseFeatureNames, "base feature");
        if (name.empty())
            throw std::runtime_error{"[hxbam] read group ERROR: unrecognized base feature"};
        if (tag.empty()) continue;
        // The two kinetics features put their codec into the key, since the tag alone does not
        // tell how the stored values are encoded.
        if (feature == BaseFeature::IPD) {
            AppendEntry(description, "Ipd:" + FrameCodecName(ipdCodec_, ipdEncoder_), tag);
        } else if (feature == BaseFeature::PULSE_WIDTH) {
            AppendEntry(description,
                        "PulseWidth:" + FrameCodecName(pulseWidthCodec_, pulseWidthEncoder_), tag);
        } else {
            AppendEntry(description, name, tag);
        }
    }

    for (const auto& [key, value] :
         {std::pair<std::string_view, const std::string&>{"BINDINGKIT", bindingKit_},
          {"SEQUENCINGKIT", sequencingKit_},
          {"BASECALLERVERSION", basecallerVersion_},
          {"ZENTCELLKIT", cellKit_},
          {"ZENTCELLID", cellId_},
          {"RUNID", runId_},
          {"ICSVERSION", icsVersion_},
          {"MOVIELENGTH", movieLength_},
          {"FRAMERATEHZ", frameRateHz_}}) {
        if (!value.empty()) AppendEntry(description, key, value);
    }
    // False writes nothing; CONTROL=FALSE is accepted on reading but not produced here.
    if (control_) AppendEntry(description, "CONTROL", "TRUE");

    // The five barcode entries are written as a group, and a quality or mode outside its name
    // table throws.
    if (hasBarcodeData_) {
        const std::string_view quality =
            EnumName(barcodeQuality_, BarcodeQualityNames, "barcode quality type");
        const std::string_view mode = EnumName(barcodeMode_, BarcodeModeNames, "barcode mode type");
        AppendEntry(description, "BarcodeFile", barcodeFile_);
        AppendEntry(description, "BarcodeHash", barcodeHash_);
        AppendEntry(description, "BarcodeCount", std::to_string(barcodeCount_));
        AppendEntry(description, "BarcodeMode", mode);
        AppendEntry(description, "BarcodeQuality", quality);
    }
    // An unset strand writes no entry, which keeps it distinct from both FORWARD and REVERSE.
    if (strand_) {
        AppendEntry(description, "STRAND",
                    *strand_ == Data::Strand::FORWARD ? "FORWARD" : "REVERSE");
    }
    return description;
}

// Reads a DS text into this object in text order, so a repeated key ends with its last value.
// Fields without an entry keep what they held, and fields set before a throw keep their new
// values. Unknown keys are ignored, and nothing of them is kept for EncodeSamDescription.
ReadGroupInfo& ReadGroupInfo::DecodeSamDescription(const std::string& description)
{
    const std::vector<std::string> entries = Utility::Split(description, ';');
    if (entries.empty()) return *this;

    // Keys whose value is stored as plain text, each with the member it fills. The pointers refer
    // to this object and are used only during this call.
    const std::map<std::string_view, std::string*> textFields{
        {"BINDINGKIT", &bindingKit_},       {"BASECALLERVERSION", &basecallerVersion_},
        {"SEQUENCINGKIT", &sequencingKit_}, {"ICSVERSION", &icsVersion_},
        {"ZENTCELLKIT", &cellKit_},         {"ZENTCELLID", &cellId_},
        {"MOVIELENGTH", &movieLength_},     {"RUNID", &runId_},
        {"FRAMERATEHZ", &frameRateHz_}};

    for (const std::string& entry : entries) {
        const std::size_t equals = entry.find('=');
        // Text without "=" is no entry and is skipped, including an empty piece between two
        // semicolons.
        if (equals == std::string::npos) continue;
        const std::string key = entry.substr(0, equals);
        // Takes everything after the first "=", further ones included; "BINDINGKIT=" gives an
        // empty value.
        std::string value = entry.substr(equals + 1);

        if (key == "READTYPE") {
            readType_ = std::move(value);
        } else if (key == "SOURCE") {
            sourceReadType_ = std::move(value);
        } else if (const auto field = textFields.find(key); field != textFields.end()) {
            // Through the setters' rule: a changed kit or basecaller version
            // empties the chemistry cache.
            if (*field->second != value) sequencingChemistry_.clear();
            *field->second = std::move(value);
        } else if (key == "CONTROL") {
            // Written as TRUE only; read in any case, and anything but a
            // truth value refused rather than taken as false.
            if (boost::algorithm::iequals(value, "TRUE")) {
                control_ = true;
            } else if (boost::algorithm::iequals(value, "FALSE")) {
                control_ = false;
            } else {
                throw std::runtime_error{"[hxbam] read group ERROR: unknown CONTROL value '" +
                                         value + "' (expected TRUE or FALSE)"};
            }
        } else if (const auto feature = BaseFeaturesByName.find(key);
                   feature != BaseFeaturesByName.end()) {
            // Takes plain keys such as "DeletionQV". "Ipd" and "PulseWidth" also land here when no
            // codec follows, and their codec and encoder then stay as they were. "Ipd:CodecV1" is
            // not in the table and goes on to the last branch.
            baseFeatures_[feature->second] = std::move(value);
        } else if (key.starts_with("Barcode")) {
            // Other keys that start with "Barcode" are ignored.
            if (key == "BarcodeFile") {
                barcodeFile_ = std::move(value);
            } else if (key == "BarcodeHash") {
                barcodeHash_ = std::move(value);
            } else if (key == "BarcodeCount") {
                // Throws std::invalid_argument when no number can be read and std::out_of_range
                // when it does not fit an unsigned long.
                barcodeCount_ = std::stoul(value);
            } else if (key == "BarcodeMode") {
                // A name missing from the table makes at() throw std::out_of_range. Unlike CONTROL
                // and STRAND, letter case counts here and for the quality.
                barcodeMode_ = BarcodeModesByName.at(value);
            } else if (key == "BarcodeQuality") {
                barcodeQuality_ = BarcodeQualitiesByName.at(value);
            }
        } else if (key == "STRAND") {
            // As CONTROL: either strand in any case, nothing else.
            if (boost::algorithm::iequals(value, "FORWARD")) {
                strand_ = Data::Strand::FORWARD;
            } else if (boost::algorithm::iequals(value, "REVERSE")) {
                strand_ = Data::Strand::REVERSE;
            } else {
                throw std::runtime_error{"[hxbam] read group ERROR: unknown STRAND value '" +
                                         value + "' (expected FORWARD or REVERSE)"};
            }
        } else {
            // What remains may be a kinetics key with its codec: "Ipd:CodecV2/3/5" splits into
            // "Ipd" and "CodecV2/3/5". A key that does not give exactly two parts is ignored.
            const std::vector<std::string> parts = Utility::Split(key, ':');
            if (parts.size() != 2) continue;
            if (parts[0] == "Ipd") {
                // FrameCodecFromName goes first because it throws on unknown names, which
                // MakeFrameEncoder would take as V1. Codec and encoder are set from the same name
                // so that they agree when FrameCodecName writes them back.
                ipdCodec_ = FrameCodecFromName(parts[1]);
                ipdEncoder_ = MakeFrameEncoder(parts[1]);
                baseFeatures_[BaseFeature::IPD] = std::move(value);
            } else if (parts[0] == "PulseWidth") {
                pulseWidthCodec_ = FrameCodecFromName(parts[1]);
                pulseWidthEncoder_ = MakeFrameEncoder(parts[1]);
                baseFeatures_[BaseFeature::PULSE_WIDTH] = std::move(value);
            }
        }
    }
    // A non-empty barcode file name alone decides whether the read group counts as barcoded; the
    // other barcode entries do not turn it on.
    hasBarcodeData_ = !barcodeFile_.empty();

    // Checked after the loop because READTYPE and SOURCE may come in either order. Together the
    // two tests require SOURCE exactly when the type is SEGMENT. They look at the members, so
    // values held from before the call count too.
    if (readType_ == "SEGMENT" && !sourceReadType_) {
        throw std::runtime_error{
            "[hxbam] read group ERROR: segment read group is missing SOURCE type;"};
    }
    if (readType_ != "SEGMENT" && sourceReadType_) {
        throw std::runtime_error{
            "[hxbam] read group ERROR: non-segment read groups cannot have a SOURCE type"};
    }
    return *this;
}

}  // namespace BAM
}  // namespace Helvix
