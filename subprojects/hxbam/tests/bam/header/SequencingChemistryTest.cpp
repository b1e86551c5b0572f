/*
 * Tests how a binding kit, a sequencing kit and a basecaller version lead to a chemistry name. The
 * version is cut to its first two parts, and the rows of a bundle, a chemistry.xml in the
 * directory that an environment variable names, are searched before the built-in table. Two caches
 * lie on this path: the bundle is kept for each text of the variable, and a read group keeps its
 * own answer until one of its inputs changes. The order of setting the variable, writing the file
 * and looking up therefore matters in these tests.
 */
#include "ErrorText.h"
#include "ScratchDir.h"
#include "TestData.h"

#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxbam/bam/header/SequencingChemistry.h>
#include <hxcopper/logging/Logger.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// The bundle with known rows that the tests only read; tests that change the file write their own
// in a ScratchDir.
const std::string BundleDir = TestDataPath("header/chemistry_bundle");

// Builds the whole message for a failed lookup. The version goes in as the caller gave it, not cut
// to its key.
std::string Unsupported(const std::string& binding, const std::string& sequencing,
                        const std::string& version)
{
    return "[hxbam] chemistry compatibility ERROR: unsupported sequencing chemistry "
           "combination:\n    binding kit:        " +
           binding + "\n    sequencing kit:     " + sequencing +
           "\n    basecaller version: " + version +
           "\nSee ZENT Link release documentation for details about consumables compatibility or "
           "contact Helvix Technical Support.\n";
}

// Each test runs in a process of its own (gtest_discover_tests), so the
// variable and the bundle cache start fresh; the fixture still restores it.
class SequencingChemistry : public testing::Test
{
protected:
    void SetUp() override
    {
        // A value inherited from the calling shell would put foreign rows ahead of the built-in
        // ones.
        unsetenv("ZENT_CHEMISTRY_BUNDLE_DIR");
        // Reading a bundle logs every row at INFO.
        Helvix::Logging::Logger::Current(&quiet_);
    }
    void TearDown() override { unsetenv("ZENT_CHEMISTRY_BUNDLE_DIR"); }
    // Only sets the variable; the file is read at the next lookup or table request. The last
    // argument makes setenv overwrite an earlier value, and setenv copies the text, so dir may be
    // a temporary.
    static void UseBundle(const std::string& dir)
    {
        setenv("ZENT_CHEMISTRY_BUNDLE_DIR", dir.c_str(), 1);
    }

private:
    // A member and not a local of SetUp, because Logger::Current is given its address and it has
    // to outlive the test body.
    Helvix::Logging::Logger quiet_{std::cerr, Helvix::Logging::LogLevel::WARN};
};

}  // namespace

TEST_F(SequencingChemistry, BuiltInTableHasFiveColumnsAndMadeUpKits)
{
    const ChemistryTable& table = BuiltInChemistryTable();
    ASSERT_FALSE(table.empty());
    // The same object comes back at each call, so a reference to the table can be kept.
    EXPECT_EQ(&table, &BuiltInChemistryTable());
    for (const ChemistryTableRow& row : table) {
        // The columns used here are the binding kit, the sequencing kit and, in column 3, the
        // chemistry name; column 2 holds the version key.
        EXPECT_TRUE(row[0].starts_with("999-")) << row[0];
        EXPECT_TRUE(row[1].starts_with("999-")) << row[1];
        EXPECT_TRUE(row[3].starts_with("EXAMPLE_")) << row[3];
    }
    EXPECT_EQ(LookupSequencingChemistry("999-000-101", "999-000-201", "1.0.3.99"),
              "EXAMPLE_CHEMISTRY_1");
    EXPECT_EQ(LookupSequencingChemistry("999-000-102", "999-000-202", "2.0"),
              "EXAMPLE_CHEMISTRY_2");
}

TEST_F(SequencingChemistry, VersionKeysAndShortVersions)
{
    // None of these has anything after a first dot, so no key can be formed and the lookup fails
    // before it searches a table.
    for (const std::string version : {"5", "5.", ""})
        EXPECT_EQ(
            ErrorText([&] { LookupSequencingChemistry("999-000-101", "999-000-201", version); }),
            "[hxbam] read group ERROR: basecaller version is too short: " + version);
    // ".5" has the key ".5", which no row has.
    EXPECT_EQ(ErrorText([] { LookupSequencingChemistry("999-000-101", "999-000-201", ".5"); }),
              Unsupported("999-000-101", "999-000-201", ".5"));
    // The message names the version as given, not its key.
    EXPECT_EQ(
        ErrorText([] { LookupSequencingChemistry("999-000-101", "999-000-201", "9.9.1.42"); }),
        Unsupported("999-000-101", "999-000-201", "9.9.1.42"));
    // Kits match exactly.
    for (const std::string kit : {"999-000-101 ", "999-000-10"})
        EXPECT_EQ(ErrorText<InvalidSequencingChemistryException>(
                      [&] { LookupSequencingChemistry(kit, "999-000-201", "1.0"); }),
                  Unsupported(kit, "999-000-201", "1.0"));
    // The exception carries the three inputs separately, so a caller need not take the message
    // apart.
    const InvalidSequencingChemistryException e{"b", "s", "v"};
    EXPECT_EQ(e.BindingKit(), "b");
    EXPECT_TRUE(std::string{e.what()}.ends_with("Support.\n"));
}

TEST_F(SequencingChemistry, BundleRowsComeFirst)
{
    UseBundle(BundleDir);
    EXPECT_EQ(ChemistryTableFromEnvironment().size(), 3u);
    // The key 1.0 is in both tables and the bundle's row wins. For 1.1 the bundle has no row and
    // the search goes on to the built-in table.
    EXPECT_EQ(LookupSequencingChemistry("999-000-101", "999-000-201", "1.0.3"), "BUNDLE_OVERRIDE");
    EXPECT_EQ(LookupSequencingChemistry("999-000-101", "999-000-201", "1.1"),
              "EXAMPLE_CHEMISTRY_1");
    EXPECT_EQ(LookupSequencingChemistry("888-000-001", "888-000-002", "7.1.0"), "BUNDLE_ONLY");
    // A row without a version never matches: a key always has a dot.
    EXPECT_EQ(ErrorText([] { LookupSequencingChemistry("888-000-003", "888-000-004", "."); }),
              "[hxbam] read group ERROR: basecaller version is too short: .");
    // This version is long enough to form a key, so here the search itself fails: the row's empty
    // version is no wildcard.
    EXPECT_NE(ErrorText([] { LookupSequencingChemistry("888-000-003", "888-000-004", "1.2"); }),
              "no error");
    const ChemistryTableRow noVersion{"888-000-003", "888-000-004", "", "NO_VERSION", ""};
    // A row without a version is still loaded, with an empty column, and counts among the three.
    EXPECT_EQ(ChemistryTableFromEnvironment()[2], noVersion);

    // An empty variable is no bundle at all.
    UseBundle("");
    EXPECT_TRUE(ChemistryTableFromEnvironment().empty());
    EXPECT_EQ(LookupSequencingChemistry("999-000-101", "999-000-201", "1.0"),
              "EXAMPLE_CHEMISTRY_1");
}

TEST_F(SequencingChemistry, BundleIsReadOncePerDirectoryText)
{
    ScratchDir dir;
    const std::string xml =
        "<MappingTable><Mapping><BindingKit>a</BindingKit><SequencingKit>b"
        "</SequencingKit><SoftwareVersion>1.0</SoftwareVersion>"
        "<SequencingChemistry>FIRST</SequencingChemistry></Mapping>"
        "</MappingTable>";
    dir.Write("chemistry.xml", xml);
    UseBundle(dir.Path().string());
    EXPECT_EQ(LookupSequencingChemistry("a", "b", "1.0"), "FIRST");
    std::string changed = xml;
    // The 5 is the length of "FIRST"; the rest of the document stays as it was.
    changed.replace(changed.find("FIRST"), 5, "SECOND");
    dir.Write("chemistry.xml", changed);
    // The variable's text is unchanged, so the cached rows answer and the new file goes unseen.
    EXPECT_EQ(LookupSequencingChemistry("a", "b", "1.0"), "FIRST");
    // Another text for the same directory reads the file again.
    UseBundle(dir.Path().string() + "/");
    EXPECT_EQ(LookupSequencingChemistry("a", "b", "1.0"), "SECOND");
}

TEST_F(SequencingChemistry, BundleErrors)
{
    ScratchDir dir;
    const auto bundleError = [&](const std::string& reason) {
        // The message holds the path as the loader builds it, the variable's text followed by
        // "/chemistry.xml".
        return "[hxbam] chemistry bundle ERROR: could not load from " + dir.Path().string() +
               "/chemistry.xml, reason: " + reason;
    };
    UseBundle(dir.Path().string());
    // No file: even a built-in combination fails, and keeps failing.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(ErrorText<BundleChemistryMappingException>(
                      [] { LookupSequencingChemistry("999-000-101", "999-000-201", "1.0"); }),
                  bundleError("ZENT_CHEMISTRY_BUNDLE_DIR defined but file not found"));

    // The codes are taken from pugixml's own enumerators, so the expected text follows the
    // library's numbering.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<MappingTable><Mapping>",
         "unparseable XML, error code:" +
             std::to_string(static_cast<int>(pugi::status_end_element_mismatch))},
        {"<?xml version=\"1.0\"?><!-- no element -->",
         "unparseable XML, error code:" +
             std::to_string(static_cast<int>(pugi::status_no_document_element))},
        {"<Other/>", "MappingTable not found"},
    };
    for (const auto& [text, reason] : cases) {
        dir.Write("chemistry.xml", text);
        // The variable keeps the same text throughout, yet each round reports the reason for its
        // own file. A failed load is thus not cached, and the file is read again at the next
        // request.
        EXPECT_EQ(ErrorText([] { ChemistryTableFromEnvironment(); }), bundleError(reason)) << text;
    }
    // A table without any Mapping is valid and just empty, so lookups fall through to the built-in
    // rows. Reading it works here only because the failures above left nothing in the cache.
    dir.Write("chemistry.xml", "<MappingTable><Other/></MappingTable>");
    EXPECT_TRUE(ChemistryTableFromEnvironment().empty());
    EXPECT_EQ(LookupSequencingChemistry("999-000-101", "999-000-201", "1.0"),
              "EXAMPLE_CHEMISTRY_1");
}

TEST_F(SequencingChemistry, ReadingTheBundleIsLogged)
{
    std::ostringstream out;
    {
        // This logger takes the place of the fixture's quiet one and lets INFO through. The inner
        // block ends its life before the stream's text is examined.
        Helvix::Logging::Logger logger{
            out, Helvix::Logging::LogConfig{Helvix::Logging::LogLevel::INFO, "", " | ",
                                            Helvix::Logging::FUNCTION}};
        Helvix::Logging::Logger::Current(&logger);
        // Called directly with a path, so neither the variable nor the cache is involved, although
        // the logged text mentions the variable.
        ChemistryTableFromXml(BundleDir + "/chemistry.xml");
    }
    const std::string log = out.str();
    EXPECT_NE(log.find("ChemistryTableFromXml | Parsing bundle chemistry mapping from env "
                       "$ZENT_CHEMISTRY_BUNDLE_DIR: " +
                       BundleDir + "/chemistry.xml\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" - SequencingChemistry  : BUNDLE_ONLY\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Using chemistry mapping :\n"), std::string::npos) << log;
}

TEST_F(SequencingChemistry, ReadGroupsCacheTheirChemistry)
{
    ScratchDir dir;
    ReadGroupInfo readGroup;
    readGroup.BindingKit("999-000-101").SequencingKit("999-000-201").BasecallerVersion("1.0.1");
    EXPECT_EQ(readGroup.SequencingChemistry(), "EXAMPLE_CHEMISTRY_1");
    // A cached answer survives a bundle that would say otherwise ...
    UseBundle(BundleDir);
    EXPECT_EQ(readGroup.SequencingChemistry(), "EXAMPLE_CHEMISTRY_1");
    // Setting the value it already has does not count as a change: the cached answer stays, though
    // a new lookup would now find the bundle's row.
    readGroup.BindingKit("999-000-101");
    EXPECT_EQ(readGroup.SequencingChemistry(), "EXAMPLE_CHEMISTRY_1");
    // ... until an input changes.
    readGroup.BasecallerVersion("1.0.2");
    // "1.0.2" has the same key as "1.0.1", but the changed text is enough to drop the cached
    // answer, and the new lookup meets the bundle first.
    EXPECT_EQ(readGroup.SequencingChemistry(), "BUNDLE_OVERRIDE");

    ReadGroupInfo failing;
    failing.BindingKit("x").SequencingKit("y").BasecallerVersion("1.0");
    EXPECT_EQ(ErrorText([&] { failing.SequencingChemistry(); }), Unsupported("x", "y", "1.0"));
    // The failed lookup left no answer to give back, so the getter tries again, now with a
    // directory that holds no chemistry.xml.
    UseBundle(dir.Path().string());
    EXPECT_NE(ErrorText([&] { failing.SequencingChemistry(); }), "no error");
}
