#include "DataSetTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// One change of a document, picked from the damage XML suffers (broken and
// doubled tags, odd names and prefixes, declarations, character references
// XML forbids, bytes that are not UTF-8, deep nesting) and from plain slips
// (bytes inserted, dropped, replaced; pieces repeated).
std::string MutateXml(std::string text, std::mt19937& random)
{
    static const std::string bytes{"<>/=\"':&;#!?[] \t\n\rx\0\x01\xff\xc3", 23};
    static const std::vector<std::string> pieces{
        "<a>",
        "</a>",
        "<b/>",
        "xmlns:q=\"urn:q\" ",
        "xmlns=\"\" ",
        "xmlns:p=\"\" ",
        "q:",
        "a:b:",
        "&#1;",
        "&#x10FFFF;",
        "&#xFFFE;",
        "&amp;",
        "&unknown;",
        "<![CDATA[ ]]>",
        "<!-- c -->",
        "<?pi x?>",
        "\xe2\x82\xac",
        "\xed\xa0\x80",
        " ",
        "ExternalResource",
        "Collections",
        "CollectionMetadata",
        "DataSets",
        "xmlns:hxds=\"urn:other\" ",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ",
        "xsi:type=\"t\" "};
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
    switch (pick(8)) {
        case 0:
            if (!text.empty()) text[pick(text.size())] = bytes[pick(bytes.size())];
            break;
        case 1:
            text.insert(pick(text.size() + 1), 1, bytes[pick(bytes.size())]);
            break;
        case 2:
            if (!text.empty()) {
                const std::size_t at = pick(text.size());
                text.erase(at, 1 + pick(20));
            }
            break;
        case 3:
        case 4:
            text.insert(pick(text.size() + 1), pieces[pick(pieces.size())]);
            break;
        case 5: {
            // A piece of the document repeated somewhere else.
            if (text.empty()) break;
            const std::size_t at = pick(text.size());
            const std::string piece = text.substr(at, 1 + pick(80));
            text.insert(pick(text.size() + 1), piece);
            break;
        }
        case 6: {
            // Nesting around the first element below the root.
            const std::size_t at = text.find("<", text.find("<", text.find("?>") + 1) + 1);
            if (at == std::string::npos) break;
            const std::size_t depth = 200 + pick(120);
            std::string open;
            std::string close;
            for (std::size_t i = 0; i < depth; ++i) {
                open += "<n>";
                close += "</n>";
            }
            text.insert(at, open + close);
            break;
        }
        default:
            // A name of an element changed in place.
            if (const std::size_t at = text.find('<', pick(text.size())); at != std::string::npos)
                text.insert(at + 1, pieces[pick(pieces.size())]);
    }
    return text;
}

// Our errors name their component; anything else is a fault.
void ExpectOurError(const std::runtime_error& error, const std::string& document)
{
    EXPECT_TRUE(std::string{error.what()}.starts_with("[hxbam] ")) << error.what() << '\n'
                                                                   << document;
}

// Every mutated document is refused by the reader or the writer with one of
// their errors, or written as a document that xmllint accepts and that
// reads and writes again unchanged. Nothing may crash, leak or misbehave
// under the sanitizers.
TEST(DataSetXmlFuzz, MutatedDocuments)
{
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    const std::vector<std::string> corpus{Fixture("referenceset.xml"), Fixture("alignmentset.xml"),
                                          Fixture("subreadset.xml"), Fixture("generic.xml"),
                                          Fixture("odd-namespaces.xml")};
    const char* seed = std::getenv("DATASET_FUZZ_SEED");
    std::mt19937 random{seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 20261215u};
    const ScratchDir dir;
    int readRefused = 0;
    int writeRefused = 0;
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string document = corpus[random() % corpus.size()];
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            document = MutateXml(std::move(document), random);

        std::unique_ptr<DataSetBase> dataset;
        try {
            dataset = ReadXml(document);
        } catch (const std::runtime_error& error) {
            ExpectOurError(error, document);
            ++readRefused;
            continue;
        }
        std::string first;
        try {
            first = WriteXml(*dataset);
        } catch (const std::runtime_error& error) {
            ExpectOurError(error, document);
            ++writeRefused;
            continue;
        }
        ++accepted;
        std::string second;
        std::string third;
        ASSERT_NO_THROW(second = WriteXml(*ReadXml(first))) << document;
        ASSERT_NO_THROW(third = WriteXml(*ReadXml(second))) << document;
        EXPECT_EQ(second, third) << document;
        // xmllint judges them all in one run at the end.
        dir.Write("doc" + std::to_string(accepted) + ".xml", first);
    }
    EXPECT_GT(readRefused, 100);
    EXPECT_GT(writeRefused, 10);
    EXPECT_GT(accepted, 200);
    EXPECT_EQ(RunCommand("cd '" + dir.Path().string() +
                         "' && xmllint --noout *.xml 2>&1 || echo 'xmllint failed'"),
              "");
}

}  // namespace
