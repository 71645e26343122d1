// TavRunner: the index of unit names and contents built from the user's catalogue tables.
// The JSON lists are parsed in their stored UTF-8 and each text taken out is converted to the
// system code page afterwards: a GBK trail byte may equal a backslash, which a parser of the
// converted text would take for an escape. A rebuild fills a new map and swaps it in whole, so a
// page that looks a unit up on another thread sees either the old index or the new one, never one
// being filled.
#include <rapidjson/document.h>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using UnitMap = std::map<std::pair<int, int>, std::pair<std::string, std::string>>;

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
    if (it->value.IsInt()) return it->value.GetInt();
    return static_cast<int>(it->value.GetDouble());
}

void AddUnits(const rapidjson::Value& units, UnitMap& map) {
    for (const auto& unit : units.GetArray()) {
        if (!unit.IsObject()) continue;
        map.emplace(std::make_pair(MemberInt(unit, "unitId"), MemberInt(unit, "unitType")),
                    std::make_pair(MemberText(unit, "unitName"), MemberText(unit, "content")));
    }
}

// A lesson list: an array of lessons, each with a unitList array.
void AddLessonList(const std::string& text, UnitMap& map) {
    if (text.empty()) return;
    rapidjson::Document doc;
    if (tavjson::Parse(doc, text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    for (const auto& lesson : doc.GetArray()) {
        if (!lesson.IsObject()) continue;
        auto it = lesson.FindMember("unitList");
        if (it != lesson.MemberEnd() && it->value.IsArray()) AddUnits(it->value, map);
    }
}

void AddUnitList(const std::string& text, UnitMap& map) {
    if (text.empty()) return;
    rapidjson::Document doc;
    if (tavjson::Parse(doc, text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    AddUnits(doc, map);
}

}  // namespace

bool TavRunner::LoadUnitTypeContentMap() {
    {
        std::lock_guard<std::mutex> guard(unitContentLock_);
        unitTypeContent_map_.clear();
    }
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;

    UnitMap map;
    bool ok = true;
    try {
        std::vector<tavstore::UnitIndexRow> rows;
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
                    map.emplace(std::make_pair(static_cast<int>(row.unitId),
                                               static_cast<int>(row.unitType)),
                                std::make_pair(StringUtil::Utf8ToAnsi(row.name),
                                               StringUtil::Utf8ToAnsi(row.content)));
                    break;
            }
        }
    } catch (const tavstore::StoreError&) {
        ok = false;
    }
    // What was read before a failure stays, as the index of a partial rebuild.
    std::lock_guard<std::mutex> guard(unitContentLock_);
    unitTypeContent_map_.swap(map);
    return ok;
}

bool TavRunner::FindUnitTypeContent(int unitId, int unitType, std::string& unitName,
                                    std::string& content) const {
    std::lock_guard<std::mutex> guard(unitContentLock_);
    auto it = unitTypeContent_map_.find(std::make_pair(unitId, unitType));
    if (it == unitTypeContent_map_.end()) return false;
    unitName = it->second.first;
    content = it->second.second;
    return true;
}
