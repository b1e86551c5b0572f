#pragma once

// The run metadata a dataset can carry: one CollectionMetadata per
// collection inside Collections, with the automation that ran (and its
// parameters), the kits and the configuration used. The reader builds these
// classes for their labels so that a document read and written again keeps
// its run metadata; no sub-tool reads them.

#include <hxbam/dataset/EntityTypes.h>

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
HXBAM_DATASET_KIT(ControlKit)
HXBAM_DATASET_KIT(SequencingKitPlate)
HXBAM_DATASET_KIT(TemplatePrepKit)

#undef HXBAM_DATASET_KIT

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
