#pragma once

// The run metadata a dataset can carry: one CollectionMetadata per
// collection inside Collections, with the automation that ran (and its
// parameters), the kits and the configuration used. The reader builds these
// classes for their labels so that a document read and written again keeps
// its run metadata; no sub-tool reads them.

#include <hxbam/dataset/EntityTypes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Helvix {
namespace BAM {

// One named setting of an automation: its name, the name of its value's
// type and the value, all three attributes holding text.
class AutomationParameter : public internal::DataSetElement
{
public:
    AutomationParameter();
    // Name, ValueDataType and SimpleValue, set in that order.
    AutomationParameter(const std::string& name, const std::string& type, const std::string& value);
    explicit AutomationParameter(FromDocument);

    // Read-only forms give the empty text when the attribute is absent; the
    // modifiable forms insert it empty.
    const std::string& Name() const { return AttributeValue("Name"); }
    std::string& Name() { return MutableAttribute("Name"); }
    AutomationParameter& Name(const std::string& name);

    const std::string& ValueDataType() const { return AttributeValue("ValueDataType"); }
    std::string& ValueDataType() { return MutableAttribute("ValueDataType"); }
    AutomationParameter& ValueDataType(const std::string& type);

    const std::string& SimpleValue() const { return AttributeValue("SimpleValue"); }
    std::string& SimpleValue() { return MutableAttribute("SimpleValue"); }
    AutomationParameter& SimpleValue(const std::string& value);
};

// The settings an automation ran with, found by name. Names are not unique:
// every name-keyed operation takes the first child whose "Name" equals the
// name byte for byte (a child without one has the empty name), whatever the
// child's class or label, and never adds a "Name" to a child it only looks
// at. Empty child slots are passed over. Unlike the list classes it has no
// access by index.
//
// The typed accessors parse the value by their own type and never look at
// "ValueDataType", which is information only:
//   Int32    read as std::stoi reads (errors std::invalid_argument or
//            std::out_of_range, text "stoi"), written in decimal;
//   Double   read as std::stod reads (text "stod"), written as "%f" writes,
//            six decimals, so 30 is "30.000000" and 4e-7 is "0.000000";
//   Boolean  true only for "True" in any case of its letters ("true",
//            "TRUE"; not "1", "yes" or "True "), written "True"/"False";
//   String   the text unchanged.
// There are no defaults: reading an absent parameter is GetParameter's error.
class AutomationParameters : public internal::DataSetElement
{
public:
    AutomationParameters();
    explicit AutomationParameters(FromDocument);

    ChildIterator<AutomationParameter> begin() { return {this, 0}; }
    ChildIterator<const AutomationParameter> begin() const { return {this, 0}; }
    ChildIterator<const AutomationParameter> cbegin() const { return {this, 0}; }
    ChildIterator<AutomationParameter> end() { return {this, Children().size()}; }
    ChildIterator<const AutomationParameter> end() const { return {this, Children().size()}; }
    ChildIterator<const AutomationParameter> cend() const { return {this, Children().size()}; }

    bool HasParameter(const std::string& name) const;
    // The value of the parameter ("SimpleValue", empty when the child has
    // none). A name that no child carries is a std::runtime_error whose text
    // is empty; where a parameter may be missing, ask HasParameter first.
    std::string GetParameter(const std::string& name) const;
    // Sets the type and value of the parameter of that name, which keeps its
    // place and its other attributes; appends a new AutomationParameter when
    // there is none. Never checks the value against the type.
    AutomationParameters& SetParameter(const std::string& name, const std::string& type,
                                       const std::string& value);

    std::int32_t CellNFCIndex() const;
    AutomationParameters& CellNFCIndex(std::int32_t value);
    bool HasCellNFCIndex() const { return HasParameter("CellNFCIndex"); }

    std::int32_t CollectionNumber() const;
    AutomationParameters& CollectionNumber(std::int32_t value);
    bool HasCollectionNumber() const { return HasParameter("CollectionNumber"); }

    double Exposure() const;
    AutomationParameters& Exposure(double value);
    bool HasExposure() const { return HasParameter("Exposure"); }

    bool ExtendFirst() const;
    AutomationParameters& ExtendFirst(bool value);
    bool HasExtendFirst() const { return HasParameter("ExtendFirst"); }

    double ExtensionTime() const;
    AutomationParameters& ExtensionTime(double value);
    bool HasExtensionTime() const { return HasParameter("ExtensionTime"); }

    std::int32_t ExtraIMWashes() const;
    AutomationParameters& ExtraIMWashes(std::int32_t value);
    bool HasExtraIMWashes() const { return HasParameter("ExtraIMWashes"); }

    bool HasN2Switch() const;
    AutomationParameters& HasN2Switch(bool value);
    bool HasHasN2Switch() const { return HasParameter("HasN2Switch"); }

    std::string HQRFMethod() const;
    AutomationParameters& HQRFMethod(const std::string& value);
    bool HasHQRFMethod() const { return HasParameter("HQRFMethod"); }

    double ImmobilizationTime() const;
    AutomationParameters& ImmobilizationTime(double value);
    bool HasImmobilizationTime() const { return HasParameter("ImmobilizationTime"); }

    std::int32_t InsertSize() const;
    AutomationParameters& InsertSize(std::int32_t value);
    bool HasInsertSize() const { return HasParameter("InsertSize"); }

    double MovieLength() const;
    AutomationParameters& MovieLength(double value);
    bool HasMovieLength() const { return HasParameter("MovieLength"); }

    bool PCDinPlate() const;
    AutomationParameters& PCDinPlate(bool value);
    bool HasPCDinPlate() const { return HasParameter("PCDinPlate"); }

    bool PreExtensionWorkflow() const;
    AutomationParameters& PreExtensionWorkflow(bool value);
    bool HasPreExtensionWorkflow() const { return HasParameter("PreExtensionWorkflow"); }

    double SNRCut() const;
    AutomationParameters& SNRCut(double value);
    bool HasSNRCut() const { return HasParameter("SNRCut"); }

    std::int32_t TipSearchMaxDuration() const;
    AutomationParameters& TipSearchMaxDuration(std::int32_t value);
    bool HasTipSearchMaxDuration() const { return HasParameter("TipSearchMaxDuration"); }

    bool UseStageHotStart() const;
    AutomationParameters& UseStageHotStart(bool value);
    bool HasUseStageHotStart() const { return HasParameter("UseStageHotStart"); }

private:
    // The position of the first child carrying the name, or none.
    std::optional<std::size_t> ParameterIndex(const std::string& name) const;
};

class Automation : public internal::DataSetElement
{
public:
    Automation();
    explicit Automation(FromDocument);

    const BAM::AutomationParameters& AutomationParameters() const;
    BAM::AutomationParameters& AutomationParameters();
    Automation& AutomationParameters(const BAM::AutomationParameters& parameters);
    bool HasAutomationParameters() const { return ContainsChild("AutomationParameters"); }
};

// The four kits differ only in label; each has a part number.
namespace internal {

class Kit : public DataSetElement
{
public:
    const std::string& PartNumber() const { return AttributeValue("PartNumber"); }
    std::string& PartNumber() { return MutableAttribute("PartNumber"); }
    // True for an empty value too.
    bool HasPartNumber() const { return Attributes().contains("PartNumber"); }

protected:
    using DataSetElement::DataSetElement;
    void SetPartNumber(const std::string& value) { SetAttributeValue("PartNumber", value); }
};

}  // namespace internal

#define HXBAM_DATASET_KIT(Class)                    \
    class Class : public internal::Kit              \
    {                                               \
    public:                                         \
        Class();                                    \
        explicit Class(FromDocument);               \
        using Kit::PartNumber;                      \
        Class& PartNumber(const std::string& value) \
        {                                           \
            SetPartNumber(value);                   \
            return *this;                           \
        }                                           \
    };

HXBAM_DATASET_KIT(BindingKit)
HXBAM_DATASET_KIT(SequencingKitPlate)
HXBAM_DATASET_KIT(TemplatePrepKit)

#undef HXBAM_DATASET_KIT

// The three sequences packed into a control kit's "CustomSequence" text.
struct CustomSequenceParts
{
    std::string leftAdapter;
    std::string rightAdapter;
    std::string customSequence;
};

// The control used in a run: four adaptor and primer sequences, each the
// text of a child of its own, and a left adapter, right adapter and custom
// sequence packed into the one child "CustomSequence" as
//   >left_adapter\n<left>\n>right_adapter\n<right>\n>custom_sequence\n<custom>
// where each \n is the two characters backslash and n, not a line break.
//
// The packed parts are parsed once and kept beside the element together
// with the text they came from; when the child's text has changed since
// (through any other accessor), they are parsed again, so a later part
// setter never writes stale parts over that change. A part holding the
// separator could not be read back, so the setters refuse it. Reads of the
// parts fill that cache, so a kit is used by one thread at a time even for
// reads.
class ControlKit : public internal::Kit
{
public:
    ControlKit();
    explicit ControlKit(FromDocument);

    using Kit::PartNumber;
    ControlKit& PartNumber(const std::string& value)
    {
        SetPartNumber(value);
        return *this;
    }

    std::string LeftAdaptorSequence() const { return NamedChildText("LeftAdaptorSequence"); }
    ControlKit& LeftAdaptorSequence(const std::string& sequence);
    bool HasLeftAdaptorSequence() const { return ContainsChild("LeftAdaptorSequence"); }

    std::string LeftPrimerSequence() const { return NamedChildText("LeftPrimerSequence"); }
    ControlKit& LeftPrimerSequence(const std::string& sequence);
    bool HasLeftPrimerSequence() const { return ContainsChild("LeftPrimerSequence"); }

    std::string RightAdaptorSequence() const { return NamedChildText("RightAdaptorSequence"); }
    ControlKit& RightAdaptorSequence(const std::string& sequence);
    bool HasRightAdaptorSequence() const { return ContainsChild("RightAdaptorSequence"); }

    std::string RightPrimerSequence() const { return NamedChildText("RightPrimerSequence"); }
    ControlKit& RightPrimerSequence(const std::string& sequence);
    bool HasRightPrimerSequence() const { return ContainsChild("RightPrimerSequence"); }

    // Without a "CustomSequence" child every part reads empty and a setter
    // starts from three empty parts. A child text that is not six pieces is
    // "[hxbam] run metadata ERROR: malformatted CustomSequence node".
    const std::string& LeftAdapter() const;
    ControlKit& LeftAdapter(const std::string& sequence);
    bool HasLeftAdapter() const { return !LeftAdapter().empty(); }

    const std::string& RightAdapter() const;
    ControlKit& RightAdapter(const std::string& sequence);
    bool HasRightAdapter() const { return !RightAdapter().empty(); }

    const std::string& CustomSequence() const;
    ControlKit& CustomSequence(const std::string& sequence);
    bool HasCustomSequence() const { return !CustomSequence().empty(); }

private:
    struct PartsCache
    {
        CustomSequenceParts parts;
        std::string source;  // the child text the parts were read from or written as
    };

    // The parts of the current child text, or none without the child.
    const CustomSequenceParts* Parts() const;
    ControlKit& SetPart(std::string CustomSequenceParts::*part, const std::string& sequence);

    mutable std::optional<PartsCache> cache_;
};

class PPAConfig : public internal::DataSetElement
{
public:
    PPAConfig();
    explicit PPAConfig(FromDocument);

    const std::string& Content() const { return Text(); }
    std::string& Content() { return Text(); }
    PPAConfig& Content(const std::string& content);
};

class CollectionMetadata : public internal::StrictEntityType
{
public:
    CollectionMetadata();
    explicit CollectionMetadata(std::string associatedText);
    explicit CollectionMetadata(FromDocument);
    CollectionMetadata(std::string associatedText, FromDocument);

    // Kept with the element in memory, never written or read as XML.
    const std::string& AssociatedText() const { return associatedText_; }

    // A new element from XML text (up to its first NUL): the label and
    // attributes of its document element, and below it plain elements only.
    static CollectionMetadata FromRawXml(const std::string& xml);

    const BAM::Automation& Automation() const;
    BAM::Automation& Automation();
    CollectionMetadata& Automation(const BAM::Automation& automation);
    bool HasAutomation() const { return ContainsChild("Automation"); }

    const BAM::BindingKit& BindingKit() const;
    BAM::BindingKit& BindingKit();
    CollectionMetadata& BindingKit(const BAM::BindingKit& kit);
    bool HasBindingKit() const { return ContainsChild("BindingKit"); }

    const BAM::ControlKit& ControlKit() const;
    BAM::ControlKit& ControlKit();
    CollectionMetadata& ControlKit(const BAM::ControlKit& kit);
    bool HasControlKit() const { return ContainsChild("ControlKit"); }

    const BAM::PPAConfig& PPAConfig() const;
    BAM::PPAConfig& PPAConfig();
    CollectionMetadata& PPAConfig(const BAM::PPAConfig& config);
    bool HasPPAConfig() const { return ContainsChild("PPAConfig"); }

    const BAM::SequencingKitPlate& SequencingKitPlate() const;
    BAM::SequencingKitPlate& SequencingKitPlate();
    CollectionMetadata& SequencingKitPlate(const BAM::SequencingKitPlate& kit);
    bool HasSequencingKitPlate() const { return ContainsChild("SequencingKitPlate"); }

    const BAM::TemplatePrepKit& TemplatePrepKit() const;
    BAM::TemplatePrepKit& TemplatePrepKit();
    CollectionMetadata& TemplatePrepKit(const BAM::TemplatePrepKit& kit);
    bool HasTemplatePrepKit() const { return ContainsChild("TemplatePrepKit"); }

    // Through the automation: a missing automation and its list are appended
    // together by the modifiable form.
    const BAM::AutomationParameters& AutomationParameters() const;
    BAM::AutomationParameters& AutomationParameters();
    CollectionMetadata& AutomationParameters(const BAM::AutomationParameters& parameters);
    bool HasAutomationParameters() const;

private:
    std::string associatedText_;
};

// Its "xmlns" attribute makes the collection-metadata namespace the default
// one of its subtree, whether it was built here or read.
class Collections : public internal::DataSetElement
{
public:
    Collections();
    explicit Collections(FromDocument);
};

}  // namespace BAM
}  // namespace Helvix
