#pragma once

// Reads one dataset XML document into a typed element tree: the root's
// class from its local name (one of the eleven dataset labels), a class per
// known label below it and a plain element for every other, names kept as
// the document spells them. The root's namespace declarations of known
// schemas go into the dataset's registry, so that writing it again declares
// the same prefixes; every root attribute, declarations included, is also
// kept as an attribute.

#include <hxbam/dataset/ElementClasses.h>

#include <istream>
#include <memory>

namespace Helvix {
namespace BAM {

class DataSetXmlReader
{
public:
    // Throws std::runtime_error ("[hxbam] XML reader ERROR: ...") for text
    // that is not XML, a root that is no dataset, a malformed declaration
    // and elements nested deeper than MaxDocumentDepth.
    static std::unique_ptr<DataSetBase> FromStream(std::istream& in);
};

}  // namespace BAM
}  // namespace Helvix
