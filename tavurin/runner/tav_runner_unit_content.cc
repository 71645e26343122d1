// TavRunner: the index of unit names and contents built from the user's catalogue tables.
// The JSON lists are parsed in their stored UTF-8 and each text taken out is converted to the
// system code page afterwards: a GBK trail byte may equal a backslash, which a parser of the
// converted text would take for an escape. A rebuild fills a new map and swaps it in whole, so a
// page that looks a unit up on another thread sees either the old index or the new one, never one
// being filled.
#include <rapidjson/document.h>

#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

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
    if (doc.Parse(text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    for (const auto& lesson : doc.GetArray()) {
        if (!lesson.IsObject()) continue;
        auto it = lesson.FindMember("unitList");
        if (it != lesson.MemberEnd() && it->value.IsArray()) AddUnits(it->value, map);
    }
}

void AddUnitList(const std::string& text, UnitMap& map) {
    if (text.empty()) return;
    rapidjson::Document doc;
    if (doc.Parse(text.c_str(), text.size()).HasParseError() || !doc.IsArray()) return;
    AddUnits(doc, map);
}

enum class Source { LessonList, UnitList, Row, FilmNewRow, Evaluation };

struct CatalogSource {
    const char* table;
    const sql::Field* definition;
    Source kind;
};

}  // namespace

bool TavRunner::LoadUnitTypeContentMap() {
    {
        std::lock_guard<std::mutex> guard(unitContentLock_);
        unitTypeContent_map_.clear();
    }
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;

    const CatalogSource sources[] = {
        {"tav_bookcatalog", tabledef::tav_bookcatalog, Source::LessonList},
        {"tav_partabccatalog", tabledef::tav_partabccatalog, Source::Row},
        {"tav_testcatalog", tabledef::tav_testcatalog, Source::UnitList},
        {"tav_phoneticcatalog", tabledef::tav_phoneticcatalog, Source::LessonList},
        {"tav_bookextcatalog", tabledef::tav_bookextcatalog, Source::LessonList},
        {"tav_phonicscatalog", tabledef::tav_phonicscatalog, Source::LessonList},
        {"tav_filmtrackcatalog", tabledef::tav_filmtrackcatalog, Source::Row},
        {"tav_filmtrackNewcatalog", tabledef::tav_filmtrackNewcatalog, Source::FilmNewRow},
        {"tav_evaluation", tabledef::tav_evaluation, Source::Evaluation},
    };
    UnitMap map;
    bool ok = true;
    try {
        for (const CatalogSource& source : sources) {
            sql::Table table(db.handle(), source.table, source.definition);
            if (!table.exists()) continue;
            if (!table.open("isDel <> 1")) {
                ok = false;
                break;
            }
            for (int i = 0; i < table.recordCount(); ++i) {
                const sql::Record* row = table.getRecord(i);
                switch (source.kind) {
                    case Source::LessonList:
                        AddLessonList(runnerstore::Text(row, "lessonList"), map);
                        break;
                    case Source::UnitList:
                        AddUnitList(runnerstore::Text(row, "unitList"), map);
                        break;
                    case Source::Row:
                    case Source::FilmNewRow:
                        map.emplace(
                            std::make_pair(static_cast<int>(runnerstore::Integer(row, "unitId")),
                                           static_cast<int>(runnerstore::Integer(row, "unitType"))),
                            std::make_pair(
                                runnerstore::AnsiText(
                                    row, source.kind == Source::Row ? "unitName" : "name"),
                                runnerstore::AnsiText(row, "content")));
                        break;
                    case Source::Evaluation: {
                        int unitId = static_cast<int>(runnerstore::Integer(row, "testId"));
                        if (unitId == 0)
                            unitId = static_cast<int>(runnerstore::Integer(row, "paperId"));
                        map.emplace(std::make_pair(unitId, static_cast<int>(runnerstore::Integer(
                                                               row, "unitType"))),
                                    std::make_pair(runnerstore::AnsiText(row, "paperName"),
                                                   runnerstore::AnsiText(row, "content")));
                        break;
                    }
                }
            }
        }
    } catch (const sql::Exception&) {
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
