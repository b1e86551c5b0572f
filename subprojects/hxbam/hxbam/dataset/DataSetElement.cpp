/*
 * Implements the tree node that dataset documents are built from: label splitting, attribute and
 * child lookup, comparison and release of subtrees. Lookups by name go through FindChildIndex, and
 * its index then goes through the checked child access, which rejects positions past the end and
 * empty slots. Children are held by shared pointers, so an element reached through one parent may
 * also belong to another, and a change to it shows in both.
 */
#include <hxbam/dataset/DataSetElement.h>
#include <hxcopper/utility/StringUtils.h>

#include <typeinfo>
#include <utility>

namespace Helvix {
namespace BAM {

const std::string& EmptyText()
{
    // A single static object, so callers can keep the returned reference after the element they
    // asked is gone.
    static const std::string empty;
    return empty;
}

namespace internal {

ElementLabel::ElementLabel(std::string qualifiedName, bool asRead)
    : qualifiedName_{std::move(qualifiedName)}, asRead_{asRead}
{
    // A colon in first place starts no prefix: the whole label, colon
    // included, is then the local name.
    const auto colon = qualifiedName_.find(':');
    // Splits at the first colon: "ab:Name" gets prefix length 2, local start 3 and local length 4,
    // while "a:b:c" has the local name "b:c". Without a colon the offsets stay 0 and the whole
    // label is local.
    if (colon != std::string::npos && colon >= 1) {
        prefixLength_ = colon;
        localStart_ = colon + 1;
    }
    localLength_ = qualifiedName_.size() - localStart_;
}

// The view points into the label's own string and ends when SetLabel replaces it. Storing offsets
// instead of views keeps copied labels independent.
std::string_view ElementLabel::Prefix() const
{
    return std::string_view{qualifiedName_}.substr(0, prefixLength_);
}

std::string_view ElementLabel::LocalName() const
{
    return std::string_view{qualifiedName_}.substr(localStart_, localLength_);
}

DataSetElement::DataSetElement(std::string label, XsdType xsd)
    : xsd_{xsd}, label_{std::move(label), false}
{}

DataSetElement::DataSetElement(std::string label, FromDocument, XsdType xsd)
    : xsd_{xsd}, label_{std::move(label), true}
{}

DataSetElement::~DataSetElement()
{
    // A child whose last reference is ours would take its own children down
    // recursively; its children are taken over first, so every element dies
    // childless and the depth of the stack stays flat.
    ChildList pending = std::move(children_);
    while (!pending.empty()) {
        std::shared_ptr<DataSetElement> child = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that the local pointer is the last owner, so the child dies at the
        // end of this round. A child still held elsewhere keeps its children and only loses this
        // reference.
        if (child && child.use_count() == 1) {
            for (auto& grandchild : child->children_)
                pending.push_back(std::move(grandchild));
            child->children_.clear();
        }
    }
}

void DataSetElement::SetLabel(std::string label, bool asRead)
{
    label_ = ElementLabel{std::move(label), asRead};
}

const std::string& DataSetElement::AttributeValue(const std::string& name) const
{
    // Uses find because operator[] would insert the missing name, and it would then be written out
    // as an attribute.
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? EmptyText() : found->second;
}

std::string& DataSetElement::MutableAttribute(const std::string& name) { return attributes_[name]; }

void DataSetElement::SetAttributeValue(const std::string& name, const std::string& value)
{
    attributes_[name] = value;
}

// Empty slots are passed over, and among children of the same name the first one wins.
std::int32_t DataSetElement::FindChildIndex(std::string_view label) const
{
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const auto& child = children_[i];
        if (child && (child->LocalName() == label || child->QualifiedName() == label))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

const DataSetElement* DataSetElement::CheckedChild(std::size_t index) const
{
    // at() also handles a failed lookup: StrictChild casts FindChildIndex's -1 to an unsigned
    // index, which lies past any end and becomes std::out_of_range.
    const auto& child = children_.at(index);
    if (!child) {
        throw std::runtime_error{
            "[hxbam] dataset element ERROR: cannot access null child at index " +
            std::to_string(index) + " in element: " + Utility::VisibleText(QualifiedName())};
    }
    return child.get();
}

// Call only after CheckedChild has accepted the index, since the child is dereferenced here
// without a test.
void DataSetElement::ThrowWrongClass(std::size_t index) const
{
    // Element names come from the file as they stand.
    throw std::runtime_error{
        "[hxbam] dataset element ERROR: unexpected child at index " + std::to_string(index) +
        " in element: " + Utility::VisibleText(QualifiedName()) +
        "\n  child: " + Utility::VisibleText(children_[index]->QualifiedName())};
}

void DataSetElement::RemoveEqualChildren(const DataSetElement& element)
{
    ChildList kept;
    kept.reserve(children_.size());
    for (auto& child : children_) {
        // Matching children stay in the old list until the swap below, so element may itself be
        // one of these children. Empty slots are kept.
        if (!(child && *child == element)) kept.push_back(std::move(child));
    }
    children_ = std::move(kept);
}

const std::string& DataSetElement::NamedChildText(std::string_view label) const
{
    const auto index = FindChildIndex(label);
    if (index == -1) return EmptyText();
    return Child<DataSetElement>(static_cast<std::size_t>(index)).Text();
}

std::string& DataSetElement::MutableNamedChildText(std::string_view label)
{
    if (FindChildIndex(label) == -1)
        children_.push_back(std::make_shared<DataSetElement>(std::string{label}, XsdType::NONE));
    // The second search finds the child just appended, even for a label with a colon, because
    // whole labels are compared too. The text belongs to a child that copies of this element may
    // share.
    return Child<DataSetElement>(static_cast<std::size_t>(FindChildIndex(label))).Text();
}

void DataSetElement::SetNamedChildText(std::string_view label, const std::string& text)
{
    MutableNamedChildText(label) = text;
}

// The child lists compare pointers, not content: two trees parsed separately from the same text
// are unequal as soon as they have children. The as-read mark is not compared.
bool DataSetElement::operator==(const DataSetElement& other) const
{
    return typeid(*this) == typeid(other) && xsd_ == other.xsd_ &&
           QualifiedName() == other.QualifiedName() && text_ == other.text_ &&
           attributes_ == other.attributes_ && children_ == other.children_;
}

void DataSetElement::CopyChildrenApart()
{
    for (auto& child : children_) {
        if (!child) continue;
        // Without this copy, an edit below a newly added child would write into the shared empty
        // element it was copied from. The copy is always a plain DataSetElement, so a child of a
        // derived class would lose its class here.
        auto copy = std::make_shared<DataSetElement>(*child);
        copy->CopyChildrenApart();
        child = std::move(copy);
    }
}

}  // namespace internal
}  // namespace BAM
}  // namespace Helvix
