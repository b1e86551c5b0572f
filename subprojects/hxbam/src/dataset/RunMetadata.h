#pragma once

// The run metadata a dataset can carry: one CollectionMetadata per
// collection inside Collections, with the automation that ran (and its
// parameters), the kits and the configuration used. The reader builds these
// classes for their labels so that a document read and written again keeps
// its run metadata; no sub-tool reads them.

#include <hxbam/dataset/EntityTypes.h>

#include <optional>
#include <string>

namespace Helvix {
namespace BAM {

class AutomationParameter : public internal::DataSetElement
{
public:
    AutomationParameter();
    // Name, ValueDataType and SimpleValue, set in that order.
    AutomationParameter(const std::string& name, const std::string& type, const std::string& value);
    explicit AutomationParameter(FromDocument);
};

// Unlike the list classes it has no access by index.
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
