#pragma once

// A small model of a machine-readable run report: an id, a title, a random
// identifier, dataset identifiers, named scalar attributes and tables of
// scalar columns, written as one JSON document. It knows nothing of what
// the tools count; they fill it and print it once at the end of a run.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Reports {

// One scalar. The alternatives' order is fixed: it is the tag the JSON
// writer dispatches on.
using ReportValue =
    std::variant<std::monostate, int32_t, uint32_t, int64_t, double, bool, std::string>;

class ReportAttribute
{
public:
    ReportAttribute(std::string id, ReportValue value);
    ReportAttribute(std::string id, ReportValue value, std::string name);

    const std::string& Id() const { return id_; }
    const std::string& Name() const { return name_; }
    const ReportValue& Value() const { return value_; }

    ReportAttribute& Name(std::string name);
    ReportAttribute& Value(ReportValue value);

private:
    std::string id_;
    std::string name_;
    ReportValue value_;
};

class ReportColumn
{
public:
    ReportColumn(std::string id, std::vector<ReportValue> values, std::string header);

    const std::string& Id() const { return id_; }
    const std::string& Header() const { return header_; }
    const std::vector<ReportValue>& Values() const { return values_; }

    ReportColumn& Header(std::string header);
    ReportColumn& Values(std::vector<ReportValue> values);
    ReportColumn& AddValue(ReportValue value);

private:
    std::string id_;
    std::string header_;
    std::vector<ReportValue> values_;
};

// Columns may differ in length; each is written as it stands.
class ReportTable
{
public:
    explicit ReportTable(std::string id);
    ReportTable(std::string id, std::vector<ReportColumn> columns, std::string title);

    const std::string& Id() const { return id_; }
    const std::string& Title() const { return title_; }
    const std::vector<ReportColumn>& Columns() const { return columns_; }

    ReportTable& Title(std::string title);
    ReportTable& Columns(std::vector<ReportColumn> columns);
    ReportTable& AddColumn(ReportColumn column);

private:
    std::string id_;
    std::string title_;
    std::vector<ReportColumn> columns_;
};

// Ids are checked only when the report is printed (ValidateReportId), with
// the id prefix of that print in front of them.
class Report
{
public:
    // Both draw a fresh random (version 4) identifier.
    explicit Report(std::string id);
    Report(std::string id, std::string title);

    const std::string& Id() const { return id_; }
    const std::string& Title() const { return title_; }
    const std::string& Uuid() const { return uuid_; }
    const std::vector<std::string>& DatasetUuids() const { return datasetUuids_; }
    const std::vector<ReportAttribute>& Attributes() const { return attributes_; }
    const std::vector<ReportTable>& Tables() const { return tables_; }

    Report& Title(std::string title);
    Report& Uuid(std::string uuid);
    Report& DatasetUuids(std::vector<std::string> uuids);
    Report& Attributes(std::vector<ReportAttribute> attributes);
    Report& Tables(std::vector<ReportTable> tables);

    Report& AddAttribute(ReportAttribute attribute);
    Report& AddDatasetUuid(std::string uuid);
    Report& AddTable(ReportTable table);

    // Writes the report document. The file form writes through a temporary
    // name beside the target and moves it into place only when everything
    // was written: any failure (an invalid id, a file that cannot be
    // created, a full disk) throws std::runtime_error naming the file and
    // leaves the target as it was; when `publication` (may be null) lists
    // the file, the move waits for its Publish. The stream form builds the
    // whole document before writing, so an invalid id leaves the stream
    // untouched.
    void Print(const std::string& filename, const std::string& idPrefix = {},
               Utility::Publication* publication = nullptr) const;
    void Print(std::ostream& out, const std::string& idPrefix = {}) const;

    // The attributes alone, as one object keyed by attribute id (a later
    // attribute replaces an earlier one of the same id); ids not checked.
    void PrintAttributes(const std::string& filename,
                         Utility::Publication* publication = nullptr) const;
    void PrintAttributes(std::ostream& out) const;

private:
    std::string id_;
    std::string title_;
    std::string uuid_;
    std::vector<std::string> datasetUuids_;
    std::vector<ReportAttribute> attributes_;
    std::vector<ReportTable> tables_;
};

// Throws std::runtime_error unless the id is non-empty and made of lowercase
// letters, digits, underscores and dots.
void ValidateReportId(const std::string& id);

nlohmann::json ReportValueToJson(const ReportValue& value);

// The report document, with idPrefix in front of every id; one newline after
// the closing brace.
void WriteReportJson(std::ostream& out, const Report& report, const std::string& idPrefix);

}  // namespace Reports
}  // namespace Helvix
