#pragma once

// The sequencing chemistry of a read group, named by its binding kit,
// sequencing kit and basecaller version (cut to major.minor), looked up first
// in the table of a chemistry bundle, then in the table built in.
//
// The bundle is a directory named by the environment variable
// ZENT_CHEMISTRY_BUNDLE_DIR; its chemistry.xml is read once per directory
// text and kept for the life of the process, so a bundle can add or override
// combinations without a new build:
//
//   <MappingTable>
//     <Mapping>
//       <BindingKit>...</BindingKit> <SequencingKit>...</SequencingKit>
//       <SoftwareVersion>5.0</SoftwareVersion>
//       <SequencingChemistry>...</SequencingChemistry>
//     </Mapping>
//   </MappingTable>
//
// The built-in rows are examples with made-up kit numbers: real product
// combinations come from a bundle. Tables and the bundle cache are safe to
// use from several threads; a read group's own cache is not (ReadGroupInfo.h).

#include <array>
#include <exception>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

// One row: binding kit, sequencing kit, software version (major.minor),
// sequencing chemistry, and a fifth text no lookup reads (a short kit code in
// some built-in rows, empty in rows read from a bundle).
using ChemistryTableRow = std::array<std::string, 5>;
using ChemistryTable = std::vector<ChemistryTableRow>;

const ChemistryTable& BuiltInChemistryTable();

// The rows of a mapping file, logged at INFO as they are read. Throws
// BundleChemistryMappingException.
ChemistryTable ChemistryTableFromXml(const std::string& mappingXml);

// The table of the bundle named by ZENT_CHEMISTRY_BUNDLE_DIR (read at every
// call; its file only the first time for each directory text), or an empty
// table when the variable is unset or empty. The reference lives as long as
// the process.
const ChemistryTable& ChemistryTableFromEnvironment();

// The first matching row of the bundle's table, then of the built-in one;
// matches are exact. Throws std::runtime_error for a basecaller version
// without major and minor, InvalidSequencingChemistryException when no row
// matches.
std::string LookupSequencingChemistry(const std::string& bindingKit,
                                      const std::string& sequencingKit,
                                      const std::string& basecallerVersion);

class InvalidSequencingChemistryException : public std::exception
{
public:
    InvalidSequencingChemistryException(std::string bindingKit, std::string sequencingKit,
                                        std::string basecallerVersion);

    const char* what() const noexcept override { return message_.c_str(); }

    const std::string& BindingKit() const { return bindingKit_; }
    const std::string& SequencingKit() const { return sequencingKit_; }
    const std::string& BasecallerVersion() const { return basecallerVersion_; }

private:
    std::string bindingKit_;
    std::string sequencingKit_;
    std::string basecallerVersion_;
    std::string message_;
};

class BundleChemistryMappingException : public std::exception
{
public:
    BundleChemistryMappingException(std::string mappingXml, std::string reason);

    const char* what() const noexcept override { return message_.c_str(); }

    const std::string& MappingXml() const { return mappingXml_; }

private:
    std::string mappingXml_;
    std::string message_;
};

}  // namespace BAM
}  // namespace Helvix
