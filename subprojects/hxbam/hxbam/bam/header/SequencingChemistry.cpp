/*
 * Finds the chemistry name for a pair of kits and a basecaller version. LookupSequencingChemistry
 * cuts the version to its first two parts and searches the bundle table, then the built-in one.
 * The bundle table comes from an XML file named through the environment and is parsed under a
 * lock, then shared by later calls for the same directory text. ReadGroupInfo keeps the name it
 * found, so a repeated question costs no search.
 */
#include <hxbam/bam/header/ReadGroupInfo.h>
#include <hxbam/bam/header/SequencingChemistry.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/StringUtils.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Helvix {
namespace BAM {

// The message is built here once, so that what() can be noexcept and return a pointer that lives
// as long as the exception. It must use the members, since the parameters have been moved from.
InvalidSequencingChemistryException::InvalidSequencingChemistryException(
    std::string bindingKit, std::string sequencingKit, std::string basecallerVersion)
    : bindingKit_{std::move(bindingKit)}
    , sequencingKit_{std::move(sequencingKit)}
    , basecallerVersion_{std::move(basecallerVersion)}
{
    message_ =
        "[hxbam] chemistry compatibility ERROR: unsupported sequencing chemistry combination:\n"
        "    binding kit:        " +
        bindingKit_ + "\n    sequencing kit:     " + sequencingKit_ +
        "\n    basecaller version: " + basecallerVersion_ +
        "\nSee ZENT Link release documentation for details about consumables compatibility or "
        "contact Helvix Technical Support.\n";
}

BundleChemistryMappingException::BundleChemistryMappingException(std::string mappingXml,
                                                                 std::string reason)
    : mappingXml_{std::move(mappingXml)}
{
    message_ = "[hxbam] chemistry bundle ERROR: could not load from " + mappingXml_ +
               ", reason: " + reason;
}

// The table is built on the first call, which the language makes safe between threads, and the
// reference stays valid afterwards.
const ChemistryTable& BuiltInChemistryTable()
{
    // Made-up kits (part numbers 999-...) that show the shape of a row and
    // let the lookup be tried without a bundle; they name no product.
    static const ChemistryTable table{
        {"999-000-101", "999-000-201", "1.0", "EXAMPLE_CHEMISTRY_1", ""},
        {"999-000-101", "999-000-201", "1.1", "EXAMPLE_CHEMISTRY_1", ""},
        {"999-000-102", "999-000-202", "2.0", "EXAMPLE_CHEMISTRY_2", "EX2"},
        {"999-000-103", "999-000-203", "2.0", "EXAMPLE_CHEMISTRY_3", "EX3"},
    };
    return table;
}

// Fails as a whole: a missing file, broken XML or a wrong root throws, and no partial table is
// returned. A file without mappings is accepted and gives an empty table.
ChemistryTable ChemistryTableFromXml(const std::string& mappingXml)
{
    if (!FileExists(mappingXml)) {
        throw BundleChemistryMappingException{
            mappingXml, "ZENT_CHEMISTRY_BUNDLE_DIR defined but file not found"};
    }
    HX_LOG_INFO << "Parsing bundle chemistry mapping from env $ZENT_CHEMISTRY_BUNDLE_DIR: "
                << mappingXml;

    std::ifstream in{mappingXml};
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load(in, pugi::parse_default, pugi::encoding_auto);
    if (parsed.status != pugi::status_ok) {
        throw BundleChemistryMappingException{
            mappingXml,
            "unparseable XML, error code:" + std::to_string(static_cast<int>(parsed.status))};
    }
    const pugi::xml_node root = document.document_element();
    if (!root) throw BundleChemistryMappingException{mappingXml, "could not fetch XML root node"};
    if (std::string{root.name()} != "MappingTable")
        throw BundleChemistryMappingException{mappingXml, "MappingTable not found"};

    ChemistryTable table;
    // Takes the direct children named Mapping in file order, which matters because the lookup
    // returns the first match.
    for (const pugi::xml_node mapping : root.children("Mapping")) {
        try {
            // pugixml gives empty text for an absent child, so an incomplete mapping becomes a row
            // with empty cells and does not throw.
            const auto text = [&](const char* name) {
                return std::string{mapping.child(name).text().get()};
            };
            // The cell order is fixed by LookupSequencingChemistry, which compares cells 0 to 2
            // and returns cell 3.
            ChemistryTableRow row{text("BindingKit"), text("SequencingKit"),
                                  text("SoftwareVersion"), text("SequencingChemistry"), ""};
            HX_LOG_INFO << "Using chemistry mapping :";
            HX_LOG_INFO << " - BindingKit           : " << row[0];
            HX_LOG_INFO << " - SequencingKit        : " << row[1];
            HX_LOG_INFO << " - SoftwareVersion      : " << row[2];
            HX_LOG_INFO << " - SequencingChemistry  : " << row[3];
            table.push_back(std::move(row));
        } catch (const std::exception& e) {
            throw BundleChemistryMappingException{
                mappingXml, std::string{"Mapping entries unparseable - "} + e.what()};
        }
    }
    if (table.empty()) HX_LOG_INFO << "No chemistry mappings found in $ZENT_CHEMISTRY_BUNDLE_DIR!";
    return table;
}

const ChemistryTable& ChemistryTableFromEnvironment()
{
    static const ChemistryTable empty;
    // Guards bundles. Tables are never removed, and a std::map keeps its
    // elements in place, so references handed out stay valid.
    static std::mutex mutex;
    static std::map<std::string, ChemistryTable> bundles;

    // Read on each call, so a changed variable takes effect at the next lookup, while tables from
    // earlier directories stay cached.
    const char* directory = std::getenv("ZENT_CHEMISTRY_BUNDLE_DIR");
    if (!directory || *directory == '\0') return empty;

    // Held during parsing too, so two threads asking for the same new directory do not both read
    // the file; a second caller waits.
    const std::lock_guard lock{mutex};
    if (const auto found = bundles.find(directory); found != bundles.end()) return found->second;
    // If this throws, nothing has been stored, and the next call tries the file again.
    ChemistryTable table = ChemistryTableFromXml(std::string{directory} + "/chemistry.xml");
    return bundles.emplace(directory, std::move(table)).first->second;
}

// Version 1.1.7 becomes the key 1.1, which with kits 999-000-101 and 999-000-201 finds
// EXAMPLE_CHEMISTRY_1 in the built-in table. A version of just 5 has no second part and throws.
std::string LookupSequencingChemistry(const std::string& bindingKit,
                                      const std::string& sequencingKit,
                                      const std::string& basecallerVersion)
{
    const std::vector<std::string> parts = Utility::Split(basecallerVersion, '.');
    if (parts.size() < 2) {
        throw std::runtime_error{"[hxbam] read group ERROR: basecaller version is too short: " +
                                 basecallerVersion};
    }
    const std::string versionKey = parts[0] + "." + parts[1];
    // Both tables are fetched before the search starts, so a bundle that cannot be loaded throws
    // even when a built-in row would match. The order lets a bundle row override a built-in one.
    for (const ChemistryTable* table :
         {&ChemistryTableFromEnvironment(), &BuiltInChemistryTable()}) {
        for (const ChemistryTableRow& row : *table) {
            if (row[0] == bindingKit && row[1] == sequencingKit && row[2] == versionKey)
                return row[3];
        }
    }
    throw InvalidSequencingChemistryException{bindingKit, sequencingKit, basecallerVersion};
}

// The first successful lookup fills the member, and later calls return it without comparing the
// kits again. A lookup that throws leaves it empty, so the next call searches anew.
std::string ReadGroupInfo::SequencingChemistry() const
{
    if (sequencingChemistry_.empty())
        sequencingChemistry_ =
            LookupSequencingChemistry(bindingKit_, sequencingKit_, basecallerVersion_);
    return sequencingChemistry_;
}

}  // namespace BAM
}  // namespace Helvix
