#include "tavurin/bindings/result_rows.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/sql_record.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"

namespace tavresults {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(Writer& w, const char* key) { w.Key(key); }
void Text(Writer& w, const std::string& text) {
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string TextOf(sql::Record* r, const char* column) {
    const sql::Value* v = r->getValue(column);
    return v && !v->isNull() ? v->asString() : std::string();
}
int64_t IntOf(sql::Record* r, const char* column) {
    const sql::Value* v = r->getValue(column);
    return v ? v->asInteger() : 0;
}
double RealOf(sql::Record* r, const char* column) {
    const sql::Value* v = r->getValue(column);
    return v ? v->asDouble() : 0;
}

void WriteItem(Writer& w, const Item& item) {
    w.StartObject();
    Key(w, "fileNo"), Text(w, item.fileNo);
    Key(w, "correctSelectName"), Text(w, "");
    Key(w, "selectName"), Text(w, "");
    Key(w, "multiQuestion"), Text(w, "0");
    Key(w, "objId"), Text(w, std::to_string(item.objId));
    Key(w, "type"), Text(w, std::to_string(item.type));
    Key(w, "fraction"), Text(w, item.fraction);
    Key(w, "files"), Text(w, item.files);
    Key(w, "objlist");
    w.StartArray();
    w.EndArray();
    w.EndObject();
}

}  // namespace

std::vector<ResultRow> LoadRows(sql::Database& db, const std::string& where,
                                const sql::Values& values) {
    sql::RecordSet set(db.handle(), tabledef::tav_resultlist);
    if (!set.query("select * from tav_resultlist where " + where + " order by _ID", values))
        throw sql::Exception("select from tav_resultlist: " + set.errorMessage());
    std::vector<ResultRow> rows;
    for (int i = 0; i < set.count(); ++i) {
        sql::Record* r = set.getRecord(i);
        ResultRow row;
        row.id = IntOf(r, "_ID");
        row.resultUuid = TextOf(r, "resultUuid");
        row.objId = IntOf(r, "objId");
        row.unitId = IntOf(r, "unitId");
        row.type = static_cast<int>(IntOf(r, "type"));
        row.actionType = static_cast<int>(IntOf(r, "actionType"));
        row.fraction = RealOf(r, "fraction");
        row.taskTime = TextOf(r, "taskTime");
        row.isLocalOnly = IntOf(r, "isLocalOnly") != 0;
        row.isReady = IntOf(r, "isReady") != 0;
        row.sendData = TextOf(r, "sendData");
        row.state = static_cast<int>(IntOf(r, "state"));
        row.fileNo = static_cast<int>(IntOf(r, "fileNo"));
        row.isUploaded = static_cast<int>(IntOf(r, "isUploaded"));
        row.serviceUrl = TextOf(r, "serviceUrl");
        row.submitEvalMode = static_cast<int>(IntOf(r, "submitEvalMode"));
        row.paramData = TextOf(r, "paramData");
        rows.push_back(std::move(row));
    }
    return rows;
}

void Exec(sql::Database& db, const std::string& sql, const sql::Values& values) {
    sql::RecordSet set(db.handle());
    if (!set.query(sql, values)) throw sql::Exception(sql + ": " + set.errorMessage());
}

int64_t AddResultRow(sql::Database& db, const NewRow& row) {
    TavRunner* runner = TavRunner::Get();
    const std::string now = runner ? runner->GetCurTimeString() : std::string();
    sql::RecordSet set(db.handle());
    if (!set.query("insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                   "fraction, taskTime, "
                   "isLocalOnly, isReady, sendData, state, fileNo, isUploaded, isUploadedWav) "
                   "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0)",
                   sql::Values{StringUtil::AnsiToUtf8(row.resultUuid), row.objId, row.unitId,
                               row.type, row.actionType, row.fraction, StringUtil::AnsiToUtf8(now),
                               row.isLocalOnly ? 1 : 0, row.isReady ? 1 : 0, row.sendData,
                               row.state, row.isUploaded}))
        throw sql::Exception("insert into tav_resultlist: " + set.errorMessage());
    return set.lastInsertRowId();
}

void MarkRow(sql::Database& db, int64_t id, bool isLocalOnly, int isUploaded, int state) {
    Exec(db, "update tav_resultlist set isLocalOnly = ?, isUploaded = ?, state = ? where _ID = ?",
         sql::Values{isLocalOnly ? 1 : 0, isUploaded, state, id});
}

int SentKind(int type, int actionType) {
    if (actionType == 2 && type == 0) return 8;
    if (actionType == 2 && type == 1) return 9;
    return type;
}

std::string RecordingNames(const std::string& uuid, int64_t userId, const std::string& sendData) {
    std::string names;
    for (const std::string& piece : StringUtil::Split(sendData, ";", false)) {
        if (!names.empty()) names += "$";
        names += uuid + "@" + std::to_string(userId) + "@" + piece + ".mp3";
    }
    return names;
}

std::string FractionText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

void ItemList::Add(const Item& item) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    WriteItem(w, item);
    items_.emplace_back(buffer.GetString(), buffer.GetSize());
}

bool ItemList::AddRaw(const std::string& json) {
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    if (doc.HasParseError() || (!doc.IsObject() && !doc.IsArray())) return false;
    auto add = [this](const rapidjson::Value& value) { items_.push_back(tavjson::Write(value)); };
    if (doc.IsObject()) {
        add(doc);
    } else {
        for (const auto& element : doc.GetArray())
            if (element.IsObject()) add(element);
    }
    return true;
}

std::string SummaryJson(int kind, const std::string& fraction, int64_t account, int64_t objId,
                        const ItemList& items) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "objType"), w.Int(kind);
    Key(w, "fraction"), Text(w, fraction);
    Key(w, "objlist");
    w.StartArray();
    w.StartObject();
    Key(w, "objType"), w.Int(kind);
    Key(w, "account"), w.Int64(account);
    Key(w, "fraction"), Text(w, fraction);
    Key(w, "objId"), w.Int64(objId);
    Key(w, "objlist");
    w.StartArray();
    for (const std::string& item : items.items())
        w.RawValue(item.c_str(), item.size(), rapidjson::kObjectType);
    w.EndArray();
    w.EndObject();
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tavresults
