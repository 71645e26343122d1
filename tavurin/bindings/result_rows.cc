/*
 * Builds the JSON texts that carry homework results and writes the matching rows through the
 * result store. Each item is serialised on its own into an ItemList, and SummaryJson later splices
 * those texts into its inner objlist without parsing them again, so whatever enters the list must
 * already be one complete JSON object. The row functions belong to the file thread; the text
 * builders need neither the store nor the runner.
 */
#include "tavurin/bindings/result_rows.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "common/json_text.h"
#include "common/string_util.h"
#include "platform/browser/thread_check.h"
#include "tavurin/runner/tav_runner.h"

namespace tavresults {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(Writer& w, const char* key) { w.Key(key); }
void Text(Writer& w, const std::string& text) {
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// The numbers objId and type go out as JSON strings here ("objId":"12"), whereas SummaryJson
// writes its own objId and objType as numbers.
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

// The row is a by-value copy, so the conversions leave the caller's row alone. A taskTime set by
// the caller is overwritten.
int64_t AddResultRow(TavRunner& runner, tavstore::ResultStore& store, tavstore::NewResult row) {
    TAV_DCHECK_CURRENTLY_ON(kFile);
    row.taskTime = StringUtil::AnsiToUtf8(runner.GetCurTimeString());
    row.resultUuid = StringUtil::AnsiToUtf8(row.resultUuid);
    return store.Add(row);
}

void MarkRow(tavstore::ResultStore& store, int64_t id, bool isLocalOnly, int isUploaded,
             int state) {
    TAV_DCHECK_CURRENTLY_ON(kFile);
    tavstore::ResultChange change;
    change.isLocalOnly = isLocalOnly;
    change.isUploaded = isUploaded;
    change.state = state;
    store.Change(id, change);
}

// Types other than 0 and 1 pass through even when recited: (1, 2) gives 9, (3, 2) gives 3 and (1,
// 1) gives 1.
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

// 87.50 becomes "87.5" and 100.0 becomes "100".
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

// An array adds one item per object element and skips other elements, still returning true:
// [{"a":1},5] adds one item and [] adds none. A bare number or string is valid JSON but returns
// false.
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
    // RawValue copies the text unchecked, while the writer still sets the commas between items. An
    // empty list leaves "objlist":[].
    for (const std::string& item : items.items())
        w.RawValue(item.c_str(), item.size(), rapidjson::kObjectType);
    w.EndArray();
    w.EndObject();
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tavresults
