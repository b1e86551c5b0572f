/*
 * Holds the report model and turns it into JSON text. The setters only store what they are given;
 * checks happen while a document is built. A print builds the whole JSON tree, serializes it to
 * one string and only then hands that string to a stream or to WriteFileAtomically, so an invalid
 * id or text stops it before any output. The full report goes through ReportJson, which prefixes
 * and checks each id; the attributes-only form goes through AttributesJson, which does neither.
 */
#include <hxcopper/Version.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/reports/Report.h>
#include <hxcopper/utility/ErrnoText.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Helvix {
namespace Reports {
namespace {

const std::string ReportError = "[hxcopper] reports ERROR:";

// One generator, and one open random device, for every report of the
// process. Reports are made on one thread at a time in the tools, but the
// generator is not safe to share, so the lock costs nothing and rules the
// question out.
std::string NewReportUuid()
{
    // Locked before the generator is used, since each draw changes its state.
    static std::mutex mutex;
    std::lock_guard lock{mutex};
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Indents by four spaces and keeps non-ASCII text as UTF-8 instead of escaping it. With the strict
// handler, text that is not valid UTF-8 throws instead of being replaced.
std::string Serialize(const nlohmann::json& document)
{
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::strict) + '\n';
}

// The joined text is what gets checked: prefix "run." and id "reads" pass as "run.reads", while a
// bad character in either part throws.
std::string PrefixedId(const std::string& idPrefix, const std::string& id)
{
    std::string full = idPrefix + id;
    ValidateReportId(full);
    return full;
}

nlohmann::json ReportJson(const Report& report, const std::string& idPrefix)
{
    // nlohmann::json keeps object keys sorted, so the order of these assignments does not set the
    // order in the written file.
    nlohmann::json document = nlohmann::json::object();
    document["_comment"] = "Created by hxcopper v" + SupportLibraryVersion();
    document["version"] = "1.0.1";
    document["id"] = PrefixedId(idPrefix, report.Id());
    document["title"] = report.Title();
    document["uuid"] = report.Uuid();
    document["dataset_uuids"] = report.DatasetUuids();

    nlohmann::json attributes = nlohmann::json::array();
    for (const ReportAttribute& attribute : report.Attributes()) {
        // A braced list of pairs that each start with a string becomes a JSON object, so this
        // appends one object to the array.
        attributes.push_back({{"id", PrefixedId(idPrefix, attribute.Id())},
                              {"name", attribute.Name()},
                              {"value", ReportValueToJson(attribute.Value())}});
    }
    document["attributes"] = std::move(attributes);

    nlohmann::json tables = nlohmann::json::array();
    for (const ReportTable& table : report.Tables()) {
        // Checked before the columns are built, so a bad table id is reported ahead of any bad
        // column id in it.
        std::string tableId = PrefixedId(idPrefix, table.Id());
        nlohmann::json columns = nlohmann::json::array();
        for (const ReportColumn& column : table.Columns()) {
            nlohmann::json values = nlohmann::json::array();
            for (const ReportValue& value : column.Values()) {
                values.push_back(ReportValueToJson(value));
            }
            columns.push_back({{"id", PrefixedId(idPrefix, column.Id())},
                               {"header", column.Header()},
                               {"values", std::move(values)}});
        }
        tables.push_back({{"id", std::move(tableId)},
                          {"title", table.Title()},
                          {"columns", std::move(columns)}});
    }
    document["tables"] = std::move(tables);
    // The model has no plots, so this array stays empty, but the key is present in each document.
    document["plotGroups"] = nlohmann::json::array();
    return document;
}

nlohmann::json AttributesJson(const Report& report)
{
    // Made an object at once, so a report without attributes prints {} and not null.
    nlohmann::json document = nlohmann::json::object();
    for (const ReportAttribute& attribute : report.Attributes()) {
        document[attribute.Id()] = ReportValueToJson(attribute.Value());
    }
    return document;
}

}  // namespace

// The name stays empty, and is written as an empty string unless Name sets it later.
ReportAttribute::ReportAttribute(std::string id, ReportValue value)
    : id_{std::move(id)}, value_{std::move(value)}
{}

ReportAttribute::ReportAttribute(std::string id, ReportValue value, std::string name)
    : id_{std::move(id)}, name_{std::move(name)}, value_{std::move(value)}
{}

// Like the other setters here, returns the object itself so that calls can be chained; the
// overload without an argument is the getter.
ReportAttribute& ReportAttribute::Name(std::string name)
{
    name_ = std::move(name);
    return *this;
}

ReportAttribute& ReportAttribute::Value(ReportValue value)
{
    value_ = std::move(value);
    return *this;
}

ReportColumn::ReportColumn(std::string id, std::vector<ReportValue> values, std::string header)
    : id_{std::move(id)}, header_{std::move(header)}, values_{std::move(values)}
{}

ReportColumn& ReportColumn::Header(std::string header)
{
    header_ = std::move(header);
    return *this;
}

// Replaces the whole list, including values added before; AddValue appends to it.
ReportColumn& ReportColumn::Values(std::vector<ReportValue> values)
{
    values_ = std::move(values);
    return *this;
}

ReportColumn& ReportColumn::AddValue(ReportValue value)
{
    values_.push_back(std::move(value));
    return *this;
}

// Starts with no title and no columns; such a table is still written, with an empty columns array.
ReportTable::ReportTable(std::string id) : id_{std::move(id)} {}

ReportTable::ReportTable(std::string id, std::vector<ReportColumn> columns, std::string title)
    : id_{std::move(id)}, title_{std::move(title)}, columns_{std::move(columns)}
{}

ReportTable& ReportTable::Title(std::string title)
{
    title_ = std::move(title);
    return *this;
}

ReportTable& ReportTable::Columns(std::vector<ReportColumn> columns)
{
    columns_ = std::move(columns);
    return *this;
}

ReportTable& ReportTable::AddColumn(ReportColumn column)
{
    columns_.push_back(std::move(column));
    return *this;
}

// Delegates with an empty title, so the identifier is drawn in one place.
Report::Report(std::string id) : Report{std::move(id), std::string{}} {}

// The identifier is drawn here and not at print time, so printing one report twice, or printing a
// copy of it, gives the same uuid.
Report::Report(std::string id, std::string title)
    : id_{std::move(id)}, title_{std::move(title)}, uuid_{NewReportUuid()}
{}

Report& Report::Title(std::string title)
{
    title_ = std::move(title);
    return *this;
}

// Replaces the identifier drawn by the constructor; the text is stored and printed without a check
// of its form.
Report& Report::Uuid(std::string uuid)
{
    uuid_ = std::move(uuid);
    return *this;
}

Report& Report::DatasetUuids(std::vector<std::string> uuids)
{
    datasetUuids_ = std::move(uuids);
    return *this;
}

// Drops attributes added earlier; use AddAttribute to keep them.
Report& Report::Attributes(std::vector<ReportAttribute> attributes)
{
    attributes_ = std::move(attributes);
    return *this;
}

Report& Report::Tables(std::vector<ReportTable> tables)
{
    tables_ = std::move(tables);
    return *this;
}

// Duplicate ids are kept: the full report lists both attributes, while the attributes-only form
// keeps the last.
Report& Report::AddAttribute(ReportAttribute attribute)
{
    attributes_.push_back(std::move(attribute));
    return *this;
}

Report& Report::AddDatasetUuid(std::string uuid)
{
    datasetUuids_.push_back(std::move(uuid));
    return *this;
}

Report& Report::AddTable(ReportTable table)
{
    tables_.push_back(std::move(table));
    return *this;
}

void Report::Print(const std::string& filename, const std::string& idPrefix,
                   Utility::Publication* publication) const
{
    // Built and checked completely before the file is touched.
    Utility::WriteFileAtomically(filename, Serialize(ReportJson(*this, idPrefix)), ReportError,
                                 publication);
}

void Report::Print(std::ostream& out, const std::string& idPrefix) const
{
    WriteReportJson(out, *this, idPrefix);
}

void Report::PrintAttributes(const std::string& filename, Utility::Publication* publication) const
{
    Utility::WriteFileAtomically(filename, Serialize(AttributesJson(*this)), ReportError,
                                 publication);
}

// Serialize finishes its string before anything is streamed, so a failure there writes nothing.
void Report::PrintAttributes(std::ostream& out) const { out << Serialize(AttributesJson(*this)); }

void ValidateReportId(const std::string& id)
{
    if (id.empty()) throw std::runtime_error{"[hxcopper] reports ERROR: id is empty"};
    for (const char c : id) {
        // Plain ranges make the test independent of the locale, and bytes of non-ASCII characters
        // fail it. "run_1.a" passes; "Run" throws at its first letter.
        const bool valid = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!valid) {
            throw std::runtime_error{"[hxcopper] reports ERROR: id '" + id +
                                     "' contains invalid characters. Only lowercase letters, "
                                     "underscores, and dots are allowed."};
        }
    }
}

nlohmann::json ReportValueToJson(const ReportValue& value)
{
    // A variant can lose its value when an assignment throws; std::visit would then throw
    // bad_variant_access, which says nothing of reports.
    if (value.valueless_by_exception()) {
        throw std::runtime_error{"[hxcopper] reports ERROR: invalid report value type"};
    }
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            // An unset value has no JSON conversion of its own, so it is written as null.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else {
                // The alternative's own type picks the JSON kind: bool stays a boolean, and
                // integers stay integers. A NaN or infinite double is printed as null by the
                // library's dump.
                return v;
            }
        },
        value);
}

void WriteReportJson(std::ostream& out, const Report& report, const std::string& idPrefix)
{
    out << Serialize(ReportJson(report, idPrefix));
}

}  // namespace Reports
}  // namespace Helvix
