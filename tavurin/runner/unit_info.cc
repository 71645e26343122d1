/*
 * Builds the JSON replies that describe a practice unit or a test, and keeps the index from which
 * unit names and contents are looked up. Both replies take the same path: free practice walks the
 * catalogue for neighbours and drops those the package registry does not report ready, a homework
 * task reads its stored result instead, and the JSON is converted to the code page last. The index
 * has its own path: catalogue rows are parsed into a local map, which then replaces the shared one
 * under its lock. FindContent therefore finds nothing before LoadContentIndex has run.
 */
#include "tavurin/runner/unit_info.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "database/stores/result_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/unit_package_registry.h"

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The catalogues' name (UTF-8) of a senior-school grade code; none for any other code, which
// filters nothing.
std::optional<std::string> GradeName(const std::string& code) {
    if (code == "g10") return "高一";
    if (code == "g11") return "高二";
    if (code == "g12") return "高三";
    return std::nullopt;
}

// These overloads let WalkCatalog serve both row types, whose id fields have different names.
int64_t IdOf(const tavstore::PartAbcUnitRow& row) { return row.unitId; }
int64_t IdOf(const tavstore::CatalogueTestRow& row) { return row.testId; }

// The rows before and after the requested one. Without the requested row, the last row is the
// previous one and there is no next one.
template <class Row>
struct Walk {
    // The pointers lead into the vector given to WalkCatalog, so that vector must outlive the walk
    // and stay unchanged.
    const Row* previous = nullptr;
    const Row* current = nullptr;
    const Row* next = nullptr;
};

// Takes the neighbours from the order of the rows, not from the id values. For ids 3, 5, 8 and the
// requested id 5 it gives 3 as previous and 8 as next; for id 3 the previous stays null.
template <class Row>
Walk<Row> WalkCatalog(const std::vector<Row>& rows, int id) {
    Walk<Row> walk;
    for (const Row& row : rows) {
        // Tested before the id, so that the row after the match becomes the next one whatever its
        // id, and the walk ends there.
        if (walk.current) {
            walk.next = &row;
            break;
        }
        if (IdOf(row) == id) {
            walk.current = &row;
        } else {
            // Overwritten by each row ahead of the match, so the nearest one remains.
            walk.previous = &row;
        }
    }
    return walk;
}

// The (unit type, unit id) pairs of a test's unit list when it is an array of three entries;
// nothing otherwise.
std::vector<std::pair<int, int>> TestUnits(const std::string& unitList) {
    std::vector<std::pair<int, int>> units;
    rapidjson::Document doc;
    tavjson::Parse(doc, unitList.c_str(), unitList.size());
    // The order of the tests matters: Size() may only be asked of an array, and a failed parse
    // leaves no array to ask.
    if (doc.HasParseError() || !doc.IsArray() || doc.Size() != 3) return units;
    // A missing or non-integer member counts as 0, and so does an entry that is no object, on
    // which FindMember must not be called. A bad entry thus still yields a pair and the result
    // keeps its three places.
    auto member = [](const rapidjson::Value& entry, const char* name) {
        if (!entry.IsObject()) return 0;
        auto it = entry.FindMember(name);
        return it != entry.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
    };
    for (const rapidjson::Value& entry : doc.GetArray())
        units.emplace_back(member(entry, "unitType"), member(entry, "unitId"));
    return units;
}

// hh:mm:ss as seconds; any text of another length is 0.
int FtimeSeconds(const std::string& text) {
    if (text.size() != 8) return 0;
    // Reads two digits at offsets 0, 3 and 6 and skips what lies between them: "01:02:05" gives 1
    // * 3600 + 2 * 60 + 5 = 3725. Text that is not a number counts as 0.
    auto part = [&](size_t pos) { return std::atoi(text.substr(pos, 2).c_str()); };
    return part(0) * 3600 + part(3) * 60 + part(6);
}

void WriteString(JsonWriter& writer, const std::string& text) {
    // The length is passed along, so the text is not cut at an embedded zero byte.
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// The JSON is written in UTF-8 and converted to the code page once complete, so that no
// double-byte character is taken apart by the escaping.
std::string Finish(const rapidjson::StringBuffer& buffer) {
    return StringUtil::Utf8ToAnsi(std::string(buffer.GetString(), buffer.GetSize()));
}

// The result stored for a unit within a homework task; empty and 0 when none can be read.
struct StoredResult {
    std::string uuid;
    double score = 0.0;
};

// Takes the first row that matches task, unit and type together. A store error is caught here, so
// that the reply is still written, only without a result.
StoredResult ReadStoredResult(sql::Database& db, int objId, int unitId, int type) {
    StoredResult result;
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return result;
        tavstore::ResultMatch match;
        match.objId = objId;
        match.unitId = unitId;
        match.type = type;
        if (const std::optional<tavstore::ResultRow> row = results.FindFirst(match)) {
            result.uuid = row->resultUuid;
            result.score = row->fraction;
        }
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        result = StoredResult{};
    }
    return result;
}

// The content index. The JSON lists are parsed in their stored UTF-8 and each text taken out is
// converted to the system code page afterwards: a GBK trail byte may equal a backslash, which a
// parser of the converted text would take for an escape.
using UnitMap = std::map<std::pair<int, int>, std::pair<std::string, std::string>>;

// The unit must be a JSON object; AddUnits checks this before calling. A missing or non-string
// member gives an empty text.
std::string MemberText(const rapidjson::Value& unit, const char* name) {
    auto it = unit.FindMember(name);
    return it != unit.MemberEnd() && it->value.IsString()
               ? StringUtil::Utf8ToAnsi(
                     std::string(it->value.GetString(), it->value.GetStringLength()))
               : std::string();
}

int MemberInt(const rapidjson::Value& unit, const char* name) {
    auto it = unit.FindMember(name);
    if (it == unit.MemberEnd() || !it->value.IsNumber()) return 0;
    // RapidJSON does not count a number written as 12.0 as an int, so it goes through the double
    // below and becomes 12; a fraction is cut off.
    if (it->value.IsInt()) return it->value.GetInt();
    return static_cast<int>(it->value.GetDouble());
}

// The value must be an array, which both callers check first.
void AddUnits(const rapidjson::Value& units, UnitMap& map) {
    for (const auto& unit : units.GetArray()) {
        if (!unit.IsObject()) continue;
        // emplace leaves an existing key alone, so the order in which lists are added decides
        // which duplicate is kept. The key is (unit id, unit type), the reverse of the package
        // registry's key.
        map.emplace(std::make_pair(MemberInt(unit, "unitId"), MemberInt(unit, "unitType")),
                    std::make_pair(MemberText(unit, "unitName"), MemberText(unit, "content")));
    }
}

// A lesson list: an array of lessons, each with a unitList array.
void AddLessonList(const std::string& text, UnitMap& map) {
    if (text.empty()) return;
    // The document lives only for this call; the map receives converted copies of the texts, so
    // nothing in it refers back here.
    rapidjson::Document doc;
    if (tavjson::Parse(doc, text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    for (const auto& lesson : doc.GetArray()) {
        if (!lesson.IsObject()) continue;
        auto it = lesson.FindMember("unitList");
        if (it != lesson.MemberEnd() && it->value.IsArray()) AddUnits(it->value, map);
    }
}

// Like AddLessonList but without the lesson level: the entries of the outer array are the units
// themselves.
void AddUnitList(const std::string& text, UnitMap& map) {
    if (text.empty()) return;
    rapidjson::Document doc;
    if (tavjson::Parse(doc, text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    AddUnits(doc, map);
}

}  // namespace

// Both references are kept, so the host and the registry must outlive this object.
UnitInfo::UnitInfo(HttpClientHost& host, UnitPackageRegistry& packages)
    : host_(host), packages_(packages) {}

std::string UnitInfo::PartAbcUnitInfo(int32_t objId, int32_t unitId, int32_t unitType,
                                      const std::string& grade) {
    const std::optional<std::string> gradeName = GradeName(grade);
    int previousId = 0, nextId = 0;
    StoredResult stored;
    sql::Database& db = host_.OpenUserDatabase();
    if (db.isOpen()) {
        if (objId == 0) {
            const auto rows =
                tavstore::CatalogueStore(db).PartAbcUnits(unitType, std::nullopt, gradeName);
            // A catalogue query without a value ends the whole reply, whereas a database that is
            // not open only leaves the neighbours at 0 and the result empty.
            if (!rows) return "";
            const auto walk = WalkCatalog(*rows, unitId);
            // A neighbour is offered only when its package is on disk.
            if (walk.previous && packages_.IsReady(unitType, walk.previous->unitId))
                previousId = static_cast<int>(walk.previous->unitId);
            if (walk.next && packages_.IsReady(unitType, walk.next->unitId))
                nextId = static_cast<int>(walk.next->unitId);
        }
        // A negative object id takes neither branch and gets no neighbours and no result.
        if (objId > 0) stored = ReadStoredResult(db, objId, unitId, unitType);
    }

    // No separator is added here, so GetAppDir must return a path that ends with one.
    const std::string root = host_.GetAppDir() + "unit_zip_dl";
    if (!FileUtil::IsDirectory(root)) return "";
    // Type 4 and unit 12 give "4/12", used both for the file unit_zip_dl/4/12/list.xml and for the
    // play URL below.
    const std::string unitPath = std::to_string(unitType) + "/" + std::to_string(unitId);
    pugi::xml_document doc;
    if (!doc.load_file(tav::OsPath(root + "/" + unitPath + "/list.xml").c_str())) return "";
    // In pugixml a missing element is an empty node whose text is "" and whose number is 0. A
    // well-formed file that lacks elements therefore still gives a complete reply.
    const pugi::xml_node xml = doc.child("xml");

    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("preUnitId");
    writer.Int(previousId);
    writer.Key("nextUnitId");
    writer.Int(nextId);
    writer.Key("resultUuid");
    WriteString(writer, stored.uuid);
    writer.Key("resultScore");
    writer.Double(stored.score);
    writer.Key("xml");
    writer.StartObject();
    writer.Key("grade");
    WriteString(writer, xml.child("grade").child_value());
    writer.Key("partName");
    WriteString(writer, xml.child("partName").child_value());
    writer.Key("playUrl");
    // Relative to the page, which lies one folder below the program folder.
    WriteString(writer, "../unit_zip_dl/" + unitPath + "/" + xml.child("playUrl").child_value());
    writer.Key("config");
    WriteString(writer, xml.child("config").child_value());
    writer.Key("items");
    writer.StartArray();
    for (const pugi::xml_node item : xml.child("items").children("item")) {
        writer.StartObject();
        writer.Key("sid");
        writer.Int(item.child("sid").text().as_int());
        writer.Key("ftime");
        writer.Int(FtimeSeconds(item.child("ftime").child_value()));
        writer.Key("timelong");
        writer.Int(item.child("timelong").text().as_int());
        writer.Key("itemdata");
        WriteString(writer, item.child("itemdata").child_value());
        writer.Key("itemWavUrl");
        writer.String("");
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    writer.EndObject();
    return Finish(buffer);
}

// In free practice the test is searched among the rows of its grade, which also supply the
// neighbours; otherwise it is fetched by id alone and the grade does not restrict it.
std::string UnitInfo::TestCatalogUnitInfo(int32_t objId, int32_t testId, const std::string& grade) {
    const std::optional<std::string> gradeName = GradeName(grade);
    int previousId = 0, nextId = 0;
    tavstore::CatalogueTestRow current;
    StoredResult stored;
    sql::Database& db = host_.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::CatalogueStore catalogue(db);
        if (objId == 0) {
            const auto rows = catalogue.Tests(gradeName);
            if (!rows) return "";
            const auto walk = WalkCatalog(*rows, testId);
            if (walk.current) current = *walk.current;
            // A neighbour test is offered only when all three of its units are on disk.
            auto ready = [this](const tavstore::CatalogueTestRow& row) {
                for (const auto& [type, id] : TestUnits(row.unitList))
                    if (!packages_.IsReady(type, id)) return false;
                return true;
            };
            if (walk.previous && ready(*walk.previous))
                previousId = static_cast<int>(walk.previous->testId);
            if (walk.next && ready(*walk.next)) nextId = static_cast<int>(walk.next->testId);
        } else {
            std::optional<tavstore::CatalogueTestRow> test;
            // A failed query ends the reply, but a query that succeeds without a row leaves the
            // default row in place and the reply goes on.
            if (!catalogue.Test(testId, &test)) return "";
            if (test) current = *test;
        }
        // The test id stands in the place of the unit id here, with 7 as the type.
        if (objId > 0) stored = ReadStoredResult(db, objId, testId, 7);
    }

    int unitA = 0, unitB = 0, unitC = 0;
    for (const auto& [type, id] : TestUnits(current.unitList)) {
        // The type chooses the slot, not the position in the list: (5,12), (4,11), (6,13) gives A
        // = 11, B = 12, C = 13. Types other than 4 and 5 go to C, and a later entry for the same
        // slot replaces the earlier one.
        int& slot = type == 4 ? unitA : type == 5 ? unitB : unitC;
        slot = id;
    }

    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    // Here the neighbours are written inside "xml", while PartAbcUnitInfo writes them beside it; a
    // reader of both replies must keep the two layouts apart.
    writer.Key("xml");
    writer.StartObject();
    writer.Key("grade");
    WriteString(writer, gradeName.value_or(""));
    writer.Key("partName");
    WriteString(writer, current.testName);
    writer.Key("preUnitId");
    writer.Int(previousId);
    writer.Key("nextUnitId");
    writer.Int(nextId);
    writer.EndObject();
    writer.Key("resultUuid");
    WriteString(writer, stored.uuid);
    writer.Key("resultScore");
    writer.Double(stored.score);
    writer.Key("unitId_a");
    writer.Int(unitA);
    writer.Key("unitId_b");
    writer.Int(unitB);
    writer.Key("unitId_c");
    writer.Int(unitC);
    writer.EndObject();
    return Finish(buffer);
}

bool UnitInfo::LoadContentIndex() {
    {
        // Emptied before the database is opened, so that a failure to open it cannot leave entries
        // of an earlier load. The lock is then released, and lookups do not wait for the queries
        // and the parsing.
        std::lock_guard<std::mutex> guard(unitContentLock_);
        unitTypeContent_map_.clear();
    }
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;

    UnitMap map;
    bool ok = true;
    try {
        std::vector<tavstore::UnitIndexRow> rows;
        // A false result does not stop the loop: the rows that were delivered are still indexed,
        // and only the return value tells of the failure.
        ok = tavstore::CatalogueStore(db).UnitIndexRows(rows);
        for (const tavstore::UnitIndexRow& row : rows) {
            switch (row.source) {
                case tavstore::UnitSource::LessonList:
                    AddLessonList(row.list, map);
                    break;
                case tavstore::UnitSource::UnitList:
                    AddUnitList(row.list, map);
                    break;
                case tavstore::UnitSource::Unit:
                    // A single unit carries its name and content in its own columns, so there is
                    // no JSON to parse, only the conversion to the code page. The ids are narrowed
                    // to int to match the key.
                    map.emplace(std::make_pair(static_cast<int>(row.unitId),
                                               static_cast<int>(row.unitType)),
                                std::make_pair(StringUtil::Utf8ToAnsi(row.name),
                                               StringUtil::Utf8ToAnsi(row.content)));
                    break;
            }
        }
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        ok = false;
    }
    // What was read before a failure stays, as the index of a partial rebuild.
    std::lock_guard<std::mutex> guard(unitContentLock_);
    // The swap takes constant time, so lookups are held up only briefly. The map was declared
    // before the guard and is destroyed after it, which frees the replaced entries outside the
    // lock.
    unitTypeContent_map_.swap(map);
    return ok;
}

// Both texts are copied under the lock, so the caller holds nothing that a later rebuild could
// free. On a miss the two output strings keep their old values.
bool UnitInfo::FindContent(int unitId, int unitType, std::string& unitName,
                           std::string& content) const {
    std::lock_guard<std::mutex> guard(unitContentLock_);
    auto it = unitTypeContent_map_.find(std::make_pair(unitId, unitType));
    if (it == unitTypeContent_map_.end()) return false;
    unitName = it->second.first;
    content = it->second.second;
    return true;
}
