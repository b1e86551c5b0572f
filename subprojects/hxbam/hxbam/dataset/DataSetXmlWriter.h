#pragma once

// Writes a dataset as an XML document of the form the reader accepts: the
// declaration, tab indentation, attributes in name order, each element under
// its name as read or under its schema's prefix, every prefix it used
// declared on the root, and the children of run-metadata collections in a
// fixed order.
//
// What it writes is always namespace-well-formed XML: names that XML cannot
// hold, text with characters XML 1.0 forbids (or that is not UTF-8) and
// trees nested deeper than the reader takes are refused with an error
// instead, and a prefix that nothing declares is declared on the root.
// Nothing reaches the stream unless the whole document could be built.

#include <hxbam/dataset/ElementClasses.h>

#include <memory>
#include <ostream>

namespace Helvix {
namespace BAM {

class DataSetXmlWriter
{
public:
    // pathMode 0 writes the ResourceIds of a dataset built in code resolved
    // against its Path(); any other value writes them as stored. Throws
    // std::runtime_error ("[hxbam] XML writer ERROR: ...").
    static void ToXml(const DataSetBase& dataset, std::ostream& out, int pathMode);
    static void ToXml(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out, int pathMode);
};

}  // namespace BAM
}  // namespace Helvix
