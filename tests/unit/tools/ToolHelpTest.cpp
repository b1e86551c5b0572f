/*
 * Compares the help text of each command line tool with a stored golden file. A parameter carries
 * a file stem and a factory; both tests build a fresh interface from the factory, render it
 * through the same kind of printer and compare the result with the file named after the stem. A
 * change to an option, a default or a description therefore needs the matching golden files
 * updated too.
 */
#include "FileText.h"
#include "TestData.h"
#include "classify/ClassifySettings.h"
#include "filter/FilterSettings.h"
#include "index/IndexWorkflow.h"
#include "prepare/PrepareSettings.h"
#include "report/ReportSettings.h"
#include "seurat/SeuratSettings.h"
#include "sort/SortSettings.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/ToolHelpPrinter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

// Each tool's help at the width used without a terminal, in the normal and
// the full (hidden options shown) form, pinned byte for byte.
struct HelpCase
{
    // Stem of the golden names: "sort" leads to help/sort.txt and help/sort.all.txt.
    std::string file;
    std::function<CLI_v2::Interface()> createCli;
};

std::ostream& operator<<(std::ostream& os, const HelpCase& help) { return os << help.file; }

std::string ReadGolden(const std::string& name)
{
    const std::string path = Testing::TestDataPath("help/" + name);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the read below runs even after a failure here.
    EXPECT_TRUE(std::filesystem::exists(path)) << "missing golden help file " << name;
    return Testing::ReadFile(path);
}

class ToolHelp : public ::testing::TestWithParam<HelpCase>
{};

TEST_P(ToolHelp, MatchesGoldenText)
{
    const HelpCase& help = GetParam();
    const CLI_v2::Interface interface = help.createCli();
    const CLI_v2::ToolHelpPrinter printer{interface.Data(), 79, 0};
    EXPECT_EQ(printer.Text(), ReadGolden(help.file + ".txt"));
}

TEST_P(ToolHelp, FullHelpMatchesGoldenText)
{
    const HelpCase& help = GetParam();
    const CLI_v2::Interface interface = help.createCli();
    const CLI_v2::ToolHelpPrinter printer{interface.Data(), 79, 1};
    EXPECT_EQ(printer.Text(), ReadGolden(help.file + ".all.txt"));
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolHelp,
                         ::testing::Values(HelpCase{"sort", SortSettings::CreateCLI},
                                           HelpCase{"index", IndexWorkflow::CreateCLI},
                                           HelpCase{"prepare", PrepareSettings::CreateCLI},
                                           HelpCase{"classify", ClassifySettings::CreateCLI},
                                           HelpCase{"filter", FilterSettings::CreateCLI},
                                           HelpCase{"report", ReportSettings::CreateCLI},
                                           HelpCase{"make-seurat", MakeSeuratInterface}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in this
                             // suffix, so "make-seurat" becomes "make_seurat" here while its
                             // golden files keep the hyphen.
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
