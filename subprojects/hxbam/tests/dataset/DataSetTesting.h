#pragma once

// What the dataset tests share: reading and writing documents held as text,
// a fixed clock and identifier source, and xmllint as an independent judge
// of what the writer produces.

#include "Commands.h"
#include "ScratchDir.h"
#include "TestData.h"

#include <hxbam/dataset/DataSetXmlReader.h>
#include <hxbam/dataset/DataSetXmlWriter.h>
#include <hxbam/dataset/GeneratedValues.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace Helvix {
namespace Testing {

inline std::unique_ptr<BAM::DataSetBase> ReadXml(const std::string& text)
{
    std::istringstream in{text};
    return BAM::DataSetXmlReader::FromStream(in);
}

// The class of an element, for comparing with typeid of a class.
inline const std::type_info& ClassOf(const BAM::internal::DataSetElement& element)
{
    return typeid(element);
}

inline std::string WriteXml(const BAM::DataSetBase& dataset, int pathMode = 1)
{
    std::ostringstream out;
    BAM::DataSetXmlWriter::ToXml(dataset, out, pathMode);
    return out.str();
}

inline std::string Fixture(const std::string& name)
{
    return ReadFile(TestDataPath("dataset/" + name));
}

// 2026-12-13 19:28:51.250 UTC, and identifiers counted up from 1.
constexpr std::int64_t FixedSeconds = 1797190131;
constexpr std::int64_t FixedTime = FixedSeconds * 1'000'000'000 + 250'000'000;

class FixedGeneratedValues
{
public:
    FixedGeneratedValues()
        : scope_{[] { return FixedTime; },
                 [this] {
                     const std::string n = std::to_string(++count_);
                     return "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
                 }}
    {}

private:
    int count_ = 0;
    BAM::ScopedGeneratedValues scope_;
};

inline bool HaveXmllint() { return std::system("xmllint --version > /dev/null 2>&1") == 0; }

// xmllint's output for the document with the given options (its complaints
// included); for --noout, empty when the document is well-formed.
inline std::string Xmllint(const std::string& options, const std::string& document)
{
    const ScratchFile file{document, ".xml"};
    return RunCommand("xmllint " + options + " '" + file.Path() +
                      "' 2>&1 || echo 'xmllint failed'");
}

// The value of an XPath expression over the document, as xmllint prints
// it, without its final line end.
inline std::string XPath(const std::string& document, const std::string& expression)
{
    std::string value = Xmllint("--xpath '" + expression + "'", document);
    if (value.ends_with('\n')) value.pop_back();
    return value;
}

}  // namespace Testing
}  // namespace Helvix
