/*
 * Builds a pugixml document from a dataset tree, checks names, text and namespace URIs on the way,
 * and saves it to the stream as the last step. Write creates the root and then walks the children
 * through WriteElement and WriteCollection, both of which create their nodes with WriteNode.
 * NameFor settles the name of each node and Record collects the prefixes by schema in
 * usedPrefixes_. Those prefixes can be declared on the root only after the walk, when all are
 * known, and DeclareUndeclaredPrefixes then looks for what is still unbound. Each step keeps a
 * declaration that the root already has.
 */
#include <hxbam/dataset/DataSetXmlWriter.h>
#include <hxbam/text/FileUtils.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {
namespace {

using internal::DataSetElement;

const std::string WriterError{"[hxbam] XML writer ERROR: "};

// Prefixes that no schema of the registry carries are bound to a URI made
// from the prefix, so that the document stays well-formed; reading it back
// keeps the declaration as a plain root attribute.
const std::string UnknownPrefixUriBase{"urn:helvix:dataset:prefix:"};

// The order in which a collection's children are written.
const std::vector<std::string_view>& CollectionMetadataChildOrder()
{
    // Built on the first call and shared afterwards. WriteCollection looks up each label in turn,
    // so adding a label here moves such a child from the trailing group to this place in the
    // sequence.
    static const std::vector<std::string_view> order{
        "MultiJobId",         "ConsensusReadSetRef", "InstCtrlVer",
        "SigProcVer",         "RunDetails",          "Movie",
        "WellSample",         "Automation",          "CollectionNumber",
        "CellIndex",          "SetNumber",           "CellPac",
        "ControlKit",         "TemplatePrepKit",     "BindingKit",
        "SequencingKitPlate", "WashKitPlate",        "Primary",
        "PPAConfig",          "Secondary",           "UserDefinedFields",
        "ExpirationData",     "ComponentVersions"};
    return order;
}

// ---- what XML can hold --------------------------------------------------

// The next code point of UTF-8 text, or nothing for a malformed, overlong
// or surrogate sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at)
{
    // The caller must ensure that at is below text.size(), since the first byte is read without a
    // test. On success at moves past the sequence; on failure it stays where it was.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t point = 0;
    if (first < 0x80) {
        ++at;
        return first;
    } else if ((first & 0xE0) == 0xC0) {
        // The leading one bits of the first byte give the length, and its remaining bits start the
        // code point. For the bytes C3 A9 the start is 3, and the loop below makes it (3 << 6) |
        // 0x29 = 0xE9.
        length = 2;
        point = first & 0x1Fu;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        point = first & 0x0Fu;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        point = first & 0x07u;
    } else {
        // A continuation byte in first place, 0x80 to 0xBF, or a byte from 0xF8 up starts no
        // sequence.
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // the end.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        point = (point << 6) | (byte(at + i) & 0x3Fu);
    }
    // Indexed by the sequence length, giving the smallest code point that needs that many bytes.
    // C0 AF decodes to 0x2F, which is below 0x80 and so overlong. Accepting it would give one
    // character two spellings.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return std::nullopt;
    at += length;
    return point;
}

// Tab, line feed and carriage return are the only characters accepted below 0x20. Refusing NUL
// matters for a second reason: names and values go to pugixml through c_str(), where a NUL would
// cut them short.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon is left out on purpose, because IsQualifiedName splits at it and tests the two halves
// separately.
bool IsNameStartChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' are allowed here but not as a start, so "a1" is a name and "1a" is not.
bool IsNameChar(char32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without colon.
bool IsNcName(std::string_view name)
{
    if (name.empty()) return false;
    std::size_t at = 0;
    // Decides which of the two character sets applies; it is true for the first code point only.
    // Malformed UTF-8 fails the name as well.
    bool first = true;
    while (at < name.size()) {
        const auto c = NextCodePoint(name, at);
        if (!c || !(first ? IsNameStartChar(*c) : IsNameChar(*c))) return false;
        first = false;
    }
    return true;
}

// A name, or a prefix, a colon and a name.
bool IsQualifiedName(std::string_view name)
{
    // Splitting at the first colon is enough to refuse a second one: "a:b:c" leaves "b:c", and ':'
    // is no name character. ":a" and "a:" fail because one half is empty.
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return IsNcName(name);
    return IsNcName(name.substr(0, colon)) && IsNcName(name.substr(colon + 1));
}

// Empty text passes. Anything else must decode as UTF-8 to its last byte.
bool IsXmlText(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = NextCodePoint(text, at);
        if (!c || !IsXmlChar(*c)) return false;
    }
    return true;
}

// A namespace URI that XML readers take without complaint: absolute, with
// a scheme. Kept simpler than the full URI grammar and stricter than it (no
// IP literals, no characters outside ASCII, no '&' in a fragment, which
// libxml2 refuses): what it refuses no dataset needs, and what it takes
// xmllint takes. The empty text only undeclares a default namespace.
bool IsNamespaceUri(std::string_view uri)
{
    const auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&](char c) {
        return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    // The returned predicate keeps a view of the set, not a copy. That holds because the callers
    // pass string literals, which live as long as the program.
    const auto oneOf = [](std::string_view set) {
        return [set](char c) { return set.find(c) != std::string_view::npos; };
    };
    // Letters, digits and complete percent escapes pass in every part of the URI; allowed adds the
    // punctuation of the part at hand. "%20" passes, while "%2" fails because i + 2 reaches the
    // size.
    const auto valid = [&](std::string_view text, auto&& allowed) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%') {
                if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                    return false;
                i += 2;
            } else if (!isAlpha(text[i]) && !isDigit(text[i]) && !allowed(text[i])) {
                return false;
            }
        }
        return true;
    };
    if (uri.empty()) return true;
    // The fragment goes first, since it may itself hold ':', '/' and '?', which would mislead the
    // splits below. A second '#' is refused because it is missing from the set.
    if (const auto hash = uri.find('#'); hash != std::string_view::npos) {
        if (!valid(uri.substr(hash + 1), oneOf("-._~!$'()*+,;=:@/?"))) return false;
        uri = uri.substr(0, hash);
    }
    const auto colon = uri.find(':');
    // Without a colon, or with nothing before it, there is no scheme, so relative references end
    // here. So does a URI that was nothing but a fragment, as its remainder is empty.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(uri[0])) return false;
    for (const char c : uri.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string_view rest = uri.substr(colon + 1);
    // Only a "//" after the scheme introduces an authority. A URI of the "urn:" form skips this
    // block, and all that follows its scheme is tested as a path.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // User information may contain ':', so it has to be cut off before the search for the
        // port. The split is at the last '@', and an earlier one fails because the set does not
        // hold '@'.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!valid(authority.substr(0, at), oneOf("-._~!$&'()*+,;=:"))) return false;
            authority = authority.substr(at + 1);
        }
        // A colon left at this point must introduce a port of at least one digit. What stands
        // before it is the host.
        if (const auto port = authority.find(':'); port != std::string_view::npos) {
            const std::string_view digits = authority.substr(port + 1);
            if (digits.empty()) return false;
            for (const char c : digits) {
                if (!isDigit(c)) return false;
            }
            authority = authority.substr(0, port);
        }
        if (!valid(authority, oneOf("-._~!$&'()*+,;="))) return false;
    }
    return valid(rest, oneOf("-._~!$&'()*+,;=:@/?"));
}

// The colon is part of the test, so a name such as "xmlnsfoo" is an ordinary attribute.
bool IsNamespaceDeclaration(std::string_view name)
{
    return name == "xmlns" || name.starts_with("xmlns:");
}

// A colon in first place counts as no prefix. The result is a view into name and must not outlive
// it.
std::string_view PrefixOf(std::string_view name)
{
    const auto colon = name.find(':');
    return colon == std::string_view::npos || colon == 0 ? std::string_view{}
                                                         : name.substr(0, colon);
}

// Percent-encodes byte by byte whatever is not a plain ASCII character of the set, so a prefix
// made of the bytes C3 A9 ends as "%C3%A9". Different prefixes therefore get different URIs, and
// each result satisfies IsNamespaceUri.
std::string UnknownPrefixUri(std::string_view prefix)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = UnknownPrefixUriBase;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    return uri;
}

// ---- the write ----------------------------------------------------------

struct OutputName
{
    // The name as it will stand in the document, prefix included. An empty one makes WriteNode
    // skip the element.
    std::string name;
    XsdType xsd;  // the schema whose prefix the name carries
};

// The lowest schema the registry binds to this prefix; NONE when none.
XsdType XsdForPrefix(const NamespaceRegistry& registry, std::string_view prefix)
{
    // The entry for NONE is passed over so that a real schema with the same prefix can still be
    // found.
    for (const auto& [xsd, info] : registry.Entries()) {
        if (xsd != XsdType::NONE && info.Prefix() == prefix) return xsd;
    }
    return XsdType::NONE;
}

// Serves a single write: usedPrefixes_ only grows, and dataset_ is a reference that must stay
// valid until Write returns. ToXml therefore makes a temporary for each call.
class Writer
{
public:
    Writer(const DataSetBase& dataset, int pathMode) : dataset_{dataset}, pathMode_{pathMode} {}

    void Write(std::ostream& out);

private:
    OutputName NameFor(const DataSetElement& element) const;
    void Record(const OutputName& name);
    pugi::xml_node WriteNode(const DataSetElement& element, pugi::xml_node parent,
                             std::size_t depth);
    void WriteElement(const DataSetElement& element, pugi::xml_node parent, std::size_t depth);
    void WriteCollection(const DataSetElement& collection, pugi::xml_node parent,
                         std::size_t depth);
    void WriteAttributes(const DataSetElement& element, pugi::xml_node node, bool resolve);
    void DeclareUndeclaredPrefixes(pugi::xml_node root);

    const DataSetBase& dataset_;
    const NamespaceRegistry& registry() const { return dataset_.Namespaces(); }
    int pathMode_;
    // Every prefix a written name carries, under the schema it stands for.
    std::map<XsdType, std::vector<std::string>> usedPrefixes_;
};

// Chooses the name in this order: a label read from a document is kept as it is; so is a prefix
// given in code, except on Collections; otherwise the prefix comes from the element's schema. The
// schema is returned along with the name because Record needs it to know which URI the prefix
// stands for.
OutputName Writer::NameFor(const DataSetElement& element) const
{
    const std::string& label = element.QualifiedName();
    if (element.IsLabelAsRead() ||
        (element.LocalName() != "Collections" && !element.NamePrefix().empty())) {
        const std::string_view prefix = PrefixOf(label);
        // A typed element stands for its schema whatever prefix it was read
        // with; a plain one for the schema the registry binds the prefix to.
        const XsdType xsd =
            element.Xsd() != XsdType::NONE ? element.Xsd() : XsdForPrefix(registry(), prefix);
        return {label, xsd};
    }
    // A Collections element that was not read from a document goes out without a prefix, and NONE
    // keeps Record from noting anything for it.
    if (element.LocalName() == "Collections") return {"Collections", XsdType::NONE};
    // An element without a schema of its own is looked up by its local name. With a registered
    // prefix "p", a local name "Filter" becomes "p:Filter"; an empty prefix leaves the bare name.
    XsdType xsd = element.Xsd();
    if (xsd == XsdType::NONE) xsd = registry().XsdForElement(element.LocalName());
    const std::string& prefix = registry().Namespace(xsd).Prefix();
    if (prefix.empty()) return {std::string{element.LocalName()}, xsd};
    return {prefix + ':' + std::string{element.LocalName()}, xsd};
}

// One schema can gather several prefixes, and each is noted once, in order of first use. A prefix
// without a schema is not noted here; DeclareUndeclaredPrefixes finds it in the finished tree.
void Writer::Record(const OutputName& name)
{
    const std::string prefix{PrefixOf(name.name)};
    if (prefix.empty() || name.xsd == XsdType::NONE) return;
    auto& prefixes = usedPrefixes_[name.xsd];
    if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
        prefixes.push_back(prefix);
}

void Writer::WriteAttributes(const DataSetElement& element, pugi::xml_node node, bool resolve)
{
    for (const auto& [name, value] : element.Attributes()) {
        if (name.empty()) continue;
        // An empty value may undeclare the default namespace, as in xmlns="", but not a prefix, as
        // in xmlns:p="". PrefixOf tells them apart: it is empty for "xmlns" and "xmlns" for
        // "xmlns:p".
        if (!IsQualifiedName(name) || (PrefixOf(name) == "xmlns" && value.empty())) {
            throw std::runtime_error{WriterError + "attribute name XML cannot hold: " + name +
                                     "\n  element: " + element.QualifiedName()};
        }
        if (!IsXmlText(value) || (IsNamespaceDeclaration(name) && !IsNamespaceUri(value))) {
            throw std::runtime_error{WriterError +
                                     "attribute value XML cannot hold\n  attribute: " + name +
                                     "\n  element: " + element.QualifiedName()};
        }
        // Resources of a dataset built in code are written where they lie;
        // one read from XML keeps the paths its author wrote.
        if (resolve && name == "ResourceId" && !dataset_.IsFromXml() && pathMode_ == 0) {
            node.append_attribute(name.c_str()) = ResolvedFilePath(value, dataset_.Path()).c_str();
        } else {
            node.append_attribute(name.c_str()) = value.c_str();
        }
    }
}

// Creates the node with its text and attributes but without children. The name and text are
// checked before the node is appended. A null node comes back only for an empty name, and the
// callers then leave out the whole subtree.
pugi::xml_node Writer::WriteNode(const DataSetElement& element, pugi::xml_node parent,
                                 std::size_t depth)
{
    const OutputName name = NameFor(element);
    if (name.name.empty()) return {};
    // The limit is the one the reader applies, with the root again as level 1, so a tree that
    // passes here is not too deep to be read back.
    if (depth > MaxDocumentDepth) {
        throw std::runtime_error{WriterError + "elements nested deeper than " +
                                 std::to_string(MaxDocumentDepth) +
                                 " levels\n  element: " + name.name};
    }
    // The name "xmlns:a" is well formed as such, but that prefix is reserved for declarations and
    // cannot carry an element.
    if (!IsQualifiedName(name.name) || PrefixOf(name.name) == "xmlns") {
        throw std::runtime_error{WriterError + "element name XML cannot hold: " + name.name};
    }
    if (!IsXmlText(element.Text())) {
        throw std::runtime_error{WriterError + "text XML cannot hold\n  element: " + name.name};
    }
    pugi::xml_node node = parent.append_child(name.name.c_str());
    // Set before any child is added, so the text stands first inside the element. Empty text adds
    // no node.
    if (!element.Text().empty()) node.text().set(element.Text().c_str());
    // Parameters of an automation are written under the run-metadata
    // prefix though their schema is another; the name declares nothing.
    if (name.name.find("hxmeta:AutomationParameter") == std::string::npos) Record(name);
    // Resolving is off for the root, so a ResourceId of the dataset itself is written as stored.
    WriteAttributes(element, node, depth > 1);
    return node;
}

// Writes the element and then its children in stored order. A child whose qualified name contains
// "CollectionMetadata", under whatever prefix, goes to WriteCollection, which alone reorders.
void Writer::WriteElement(const DataSetElement& element, pugi::xml_node parent, std::size_t depth)
{
    const pugi::xml_node node = WriteNode(element, parent, depth);
    if (!node) return;
    const auto& children = element.Children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const DataSetElement& child = element.Child<DataSetElement>(i);
        if (child.QualifiedName().find("CollectionMetadata") == std::string::npos) {
            WriteElement(child, node, depth + 1);
        } else {
            WriteCollection(child, node, depth + 1);
        }
    }
}

// A collection's children in the fixed order of their labels, then every
// other child as stored.
void Writer::WriteCollection(const DataSetElement& collection, pugi::xml_node parent,
                             std::size_t depth)
{
    const pugi::xml_node node = WriteNode(collection, parent, depth);
    if (!node) return;
    // Marks the children that the ordered pass has written, so that the second pass neither
    // repeats nor loses one. Children stored as X, Primary, Movie come out as Movie, Primary, X.
    // The ordered pass takes one child per label; a further one with the same label follows in the
    // second pass.
    std::vector<bool> written(collection.Children().size(), false);
    for (const auto label : CollectionMetadataChildOrder()) {
        const auto index = collection.FindChildIndex(label);
        if (index == -1) continue;
        const auto at = static_cast<std::size_t>(index);
        written[at] = true;
        WriteElement(collection.Child<DataSetElement>(at), node, depth + 1);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!written[i]) WriteElement(collection.Child<DataSetElement>(i), node, depth + 1);
    }
}

// A prefix that no declaration in scope binds (an element merged in from
// another document, a name given in code) is declared on the root.
void Writer::DeclareUndeclaredPrefixes(pugi::xml_node root)
{
    // Prefixes are gathered in a set, so each is declared once and in sorted order, however many
    // names use it.
    std::set<std::string> undeclared;
    std::vector<std::set<std::string>> scopes;
    const auto declared = [&scopes](const std::string& prefix) {
        // XML itself binds these two prefixes, so they need no declaration.
        if (prefix == "xml" || prefix == "xmlns") return true;
        for (const auto& scope : scopes) {
            if (scope.contains(prefix)) return true;
        }
        return false;
    };
    // A lambda cannot name itself, so it receives itself as self in order to recurse. The depth is
    // bounded because WriteNode has already refused deeper trees.
    const auto visit = [&](const auto& self, pugi::xml_node node) -> void {
        // All declarations of the element are collected before a name is checked, since they also
        // cover the element's own name and the attributes in front of them.
        std::set<std::string> scope;
        for (const auto& attribute : node.attributes()) {
            const std::string_view name = attribute.name();
            if (name.starts_with("xmlns:")) scope.emplace(name.substr(6));
        }
        scopes.push_back(std::move(scope));
        const auto check = [&](std::string_view name) {
            const std::string prefix{PrefixOf(name)};
            if (!prefix.empty() && !declared(prefix)) undeclared.insert(prefix);
        };
        check(node.name());
        for (const auto& attribute : node.attributes())
            check(attribute.name());
        for (const auto& child : node.children()) {
            if (child.type() == pugi::node_element) self(self, child);
        }
        // A declaration ends with its element. Without this step a sibling would appear to be
        // covered by it.
        scopes.pop_back();
    };
    visit(visit, root);
    // The root is changed only after the visit, so the attributes are not altered while they are
    // being walked. A prefix in this set cannot be declared on the root already, and a subtree
    // with its own declaration keeps that one.
    for (const auto& prefix : undeclared) {
        const XsdType xsd = XsdForPrefix(registry(), prefix);
        const std::string uri =
            xsd == XsdType::NONE ? UnknownPrefixUri(prefix) : registry().Namespace(xsd).Uri();
        root.append_attribute(("xmlns:" + prefix).c_str()) = uri.c_str();
    }
}

void Writer::Write(std::ostream& out)
{
    pugi::xml_document document;
    const OutputName rootName = NameFor(dataset_);
    // WriteNode answers an empty name with a null node, so this test is what guarantees a usable
    // root for all the steps below.
    if (rootName.name.empty())
        throw std::runtime_error{WriterError + "could not convert dataset node to XML"};

    pugi::xml_node root = WriteNode(dataset_, document, 1);
    // Record leaves out names with "hxmeta:AutomationParameter", so their prefix would not be
    // noted by the walk. It is entered here whenever the metadata holds Collections.
    if (dataset_.Metadata().ContainsChild("Collections")) {
        auto& prefixes = usedPrefixes_[XsdType::COLLECTION_METADATA];
        if (std::find(prefixes.begin(), prefixes.end(), "hxmeta") == prefixes.end())
            prefixes.push_back("hxmeta");
    }
    for (std::size_t i = 0; i < dataset_.Children().size(); ++i)
        WriteElement(dataset_.Child<DataSetElement>(i), root, 2);

    // The declaration has to be the first node of the document, and the root is already there, so
    // it is prepended.
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";

    // Adds an attribute only if the root lacks it. Declarations that came with the dataset thus
    // win over those of the registry, and no attribute appears twice, which XML forbids.
    const auto addAbsent = [&root](const std::string& name, const std::string& value) {
        if (root.attribute(name.c_str())) return;
        // The registry can be given any text in code.
        if (IsNamespaceDeclaration(name) &&
            (!IsNamespaceUri(value) || (name != "xmlns" && value.empty()))) {
            throw std::runtime_error{WriterError +
                                     "attribute value XML cannot hold\n  attribute: " + name +
                                     "\n  element: " + root.name()};
        }
        root.append_attribute(name.c_str()) = value.c_str();
    };
    const std::string& defaultUri = registry().DefaultNamespace().Uri();
    addAbsent("xmlns", defaultUri);
    addAbsent("xmlns:xsi", std::string{XmlSchemaInstanceUri});
    addAbsent("xsi:schemaLocation", defaultUri);
    // The map runs in schema order, so a prefix noted under two schemas is declared with the URI
    // of the lower one; addAbsent skips the other.
    for (const auto& [xsd, prefixes] : usedPrefixes_) {
        for (const auto& prefix : prefixes)
            addAbsent("xmlns:" + prefix, registry().Namespace(xsd).Uri());
    }
    // Has to come after every other declaration, or prefixes about to be declared would count as
    // unbound.
    DeclareUndeclaredPrefixes(root);

    document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
}

}  // namespace

void DataSetXmlWriter::ToXml(const DataSetBase& dataset, std::ostream& out, int pathMode)
{
    Writer{dataset, pathMode}.Write(out);
}

// Dereferences the pointer without a test, so it must not be null. Ownership stays with the
// caller.
void DataSetXmlWriter::ToXml(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out,
                             int pathMode)
{
    ToXml(*dataset, out, pathMode);
}

}  // namespace BAM
}  // namespace Helvix
