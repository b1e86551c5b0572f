#pragma once

// The node of every dataset document: a schema namespace, a label split once
// into prefix and local name, text, attributes in name order and children
// held by shared reference. Copies share their children; nothing here knows
// of files or XML syntax.
//
// Children come back as their classes through Child<T>, which tests the
// class at run time: a document can put any element anywhere (a list read
// from a file may hold a child of another label, which the reader builds as
// a plain element), and handing such a child out as T would be undefined
// behaviour. A child of another class is a std::runtime_error naming the
// position, the parent and the child, which the fallback reads turn into
// their empty element like any other unusable child.

#include <hxbam/dataset/NamespaceRegistry.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Helvix {
namespace BAM {

// How deep documents may nest when they are read from XML text. Reading
// and writing walk the tree recursively, and the dataset inputs of the tools
// come from users: a bound keeps a hostile document from exhausting the
// stack, and real documents stay below a dozen levels.
inline constexpr std::size_t MaxDocumentDepth = 256;

// Selects the constructors that the XML reader uses: the label is marked as
// read and no generated attribute is added.
struct FromDocument
{};

// The one empty text that read-only accessors return for anything absent.
const std::string& EmptyText();

namespace internal {

class ElementLabel
{
public:
    ElementLabel() = default;
    ElementLabel(std::string qualifiedName, bool asRead);

    const std::string& QualifiedName() const { return qualifiedName_; }
    std::string_view Prefix() const;
    std::string_view LocalName() const;
    bool IsAsRead() const { return asRead_; }

private:
    std::string qualifiedName_;
    std::uint64_t prefixLength_ = 0;
    std::uint64_t localStart_ = 0;
    std::uint64_t localLength_ = 0;
    bool asRead_ = false;
};

class DataSetElement
{
public:
    using ChildList = std::vector<std::shared_ptr<DataSetElement>>;
    using AttributeMap = std::map<std::string, std::string>;

    DataSetElement(std::string label, XsdType xsd);
    DataSetElement(std::string label, FromDocument, XsdType xsd);

    // Copies share the children; assignment keeps the target's class.
    DataSetElement(const DataSetElement&) = default;
    DataSetElement& operator=(const DataSetElement&) = default;
    DataSetElement(DataSetElement&&) = default;
    DataSetElement& operator=(DataSetElement&&) = default;

    // Releases the subtree without recursion, so that however deep a tree is
    // nests, dropping it cannot exhaust the stack.
    virtual ~DataSetElement();

    XsdType Xsd() const { return xsd_; }

    const std::string& QualifiedName() const { return label_.QualifiedName(); }
    std::string_view LocalName() const { return label_.LocalName(); }
    std::string_view NamePrefix() const { return label_.Prefix(); }
    bool IsLabelAsRead() const { return label_.IsAsRead(); }
    void SetLabel(std::string label, bool asRead);

    const std::string& Text() const { return text_; }
    std::string& Text() { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    const AttributeMap& Attributes() const { return attributes_; }
    // EmptyText() when absent; never inserts.
    const std::string& AttributeValue(const std::string& name) const;
    // Inserts an empty value when absent.
    std::string& MutableAttribute(const std::string& name);
    void SetAttributeValue(const std::string& name, const std::string& value);

    const ChildList& Children() const { return children_; }
    ChildList& Children() { return children_; }

    // The first child whose local name or whole label equals label, byte for
    // byte; -1 when none does.
    std::int32_t FindChildIndex(std::string_view label) const;
    bool ContainsChild(std::string_view label) const { return FindChildIndex(label) != -1; }

    // The child at index as T. std::out_of_range past the end; a
    // std::runtime_error for an empty slot or a child of another class. T =
    // DataSetElement takes any child as it is.
    template <typename T>
    const T& Child(std::size_t index) const;
    template <typename T>
    T& Child(std::size_t index);

    // Appends a new T copied from element (sharing element's children).
    template <typename T>
    void AppendChildCopy(const T& element);

    // Drops every child equal to element, keeping the order of the rest.
    void RemoveEqualChildren(const DataSetElement& element);

    // Text of the first child found by label, EmptyText() when none is.
    const std::string& NamedChildText(std::string_view label) const;
    // A missing child is appended first, as a plain element without schema.
    std::string& MutableNamedChildText(std::string_view label);
    void SetNamedChildText(std::string_view label, const std::string& text);

    // Same class, schema, label text, text, attributes and the very same
    // child objects.
    bool operator==(const DataSetElement& other) const;

protected:
    // The forms of named-child access the element classes build their
    // accessors from. Strict: a missing child is std::out_of_range. Fallback:
    // anything unusable gives the shared EmptyElement<T>(). The get-or-create
    // forms append a missing child first: a new default T (fresh) or a copy of
    // EmptyElement<T>() with its own copies of its children (empty copy).
    template <typename T>
    const T& StrictChild(std::string_view label) const;
    template <typename T>
    const T& FallbackChild(std::string_view label) const;
    template <typename T>
    T& FreshChild(std::string_view label);
    template <typename T>
    T& EmptyCopyChild(std::string_view label);

private:
    const DataSetElement* CheckedChild(std::size_t index) const;
    [[noreturn]] void ThrowWrongClass(std::size_t index) const;
    // Replaces every child by a plain copy of it, recursively; used only on
    // copies of empty elements, whose children are plain text children.
    void CopyChildrenApart();

    XsdType xsd_;
    ElementLabel label_;
    std::string text_;
    AttributeMap attributes_;
    ChildList children_;
};

}  // namespace internal

// A position in a list element's children, handing each out as T through
// Child<T> (so a child of another class fails when it is reached). T may be
// const for the read-only walks.
template <typename T>
class ChildIterator
{
public:
    using Parent = std::conditional_t<std::is_const_v<T>, const internal::DataSetElement,
                                      internal::DataSetElement>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    ChildIterator() = default;
    ChildIterator(Parent* parent, std::size_t index) : parent_{parent}, index_{index} {}

    T& operator*() const { return parent_->template Child<value_type>(index_); }
    T* operator->() const { return &**this; }
    ChildIterator& operator++()
    {
        ++index_;
        return *this;
    }
    ChildIterator operator++(int)
    {
        ChildIterator before = *this;
        ++index_;
        return before;
    }
    bool operator==(const ChildIterator& other) const
    {
        return parent_ == other.parent_ && index_ == other.index_;
    }

private:
    Parent* parent_ = nullptr;
    std::size_t index_ = 0;
};

namespace internal {

// The list classes: their children are items of one class, reached by
// position. Indexing tests the position (std::out_of_range) and the class
// (std::bad_cast); iteration goes through Child<Item>.
template <typename Item>
class ElementList : public DataSetElement
{
public:
    using iterator = ChildIterator<Item>;
    using const_iterator = ChildIterator<const Item>;

    iterator begin() { return {this, 0}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator cbegin() const { return {this, 0}; }
    iterator end() { return {this, Children().size()}; }
    const_iterator end() const { return {this, Children().size()}; }
    const_iterator cend() const { return {this, Children().size()}; }

    Item& operator[](std::size_t index)
    {
        return dynamic_cast<Item&>(Child<DataSetElement>(index));
    }
    const Item& operator[](std::size_t index) const
    {
        return dynamic_cast<const Item&>(Child<DataSetElement>(index));
    }

protected:
    using DataSetElement::DataSetElement;
};

}  // namespace internal

// One shared, never-changed empty element per class with a fallback read,
// made on first use. A class whose empty form is not its default
// construction says so with a static MakeEmptyElement().
template <typename T>
const T& EmptyElement()
{
    static const T element = [] {
        if constexpr (requires { T::MakeEmptyElement(); }) {
            return T::MakeEmptyElement();
        } else {
            return T{};
        }
    }();
    return element;
}

namespace internal {

template <typename T>
const T& DataSetElement::Child(std::size_t index) const
{
    const DataSetElement* child = CheckedChild(index);
    if constexpr (std::is_same_v<T, DataSetElement>) {
        return *child;
    } else {
        const auto* typed = dynamic_cast<const T*>(child);
        if (typed == nullptr) ThrowWrongClass(index);
        return *typed;
    }
}

template <typename T>
T& DataSetElement::Child(std::size_t index)
{
    return const_cast<T&>(static_cast<const DataSetElement&>(*this).Child<T>(index));
}

template <typename T>
void DataSetElement::AppendChildCopy(const T& element)
{
    children_.push_back(std::make_shared<T>(element));
}

template <typename T>
const T& DataSetElement::StrictChild(std::string_view label) const
{
    return Child<T>(static_cast<std::size_t>(FindChildIndex(label)));
}

template <typename T>
const T& DataSetElement::FallbackChild(std::string_view label) const
{
    try {
        return StrictChild<T>(label);
    } catch (const std::exception&) {
        return EmptyElement<T>();
    }
}

template <typename T>
T& DataSetElement::FreshChild(std::string_view label)
{
    if (FindChildIndex(label) == -1) AppendChildCopy(T{});
    return Child<T>(static_cast<std::size_t>(FindChildIndex(label)));
}

template <typename T>
T& DataSetElement::EmptyCopyChild(std::string_view label)
{
    if (FindChildIndex(label) == -1) {
        AppendChildCopy(EmptyElement<T>());
        children_.back()->CopyChildrenApart();
    }
    return Child<T>(static_cast<std::size_t>(FindChildIndex(label)));
}

}  // namespace internal
}  // namespace BAM
}  // namespace Helvix
