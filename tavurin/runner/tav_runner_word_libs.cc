// TavRunner: the listening, lexicon and grammar item banks of sys.db (libraries and items to
// download, current items of the pupil's grade, use counters) and the word-exercise marker.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

struct Bank {
    const char* catalogName;
    const sql::Field* catalog;
    const char* itemName;
    const sql::Field* items;
};

const Bank kListen{"tav_listenLibCatalog", tabledef::tav_listenLibCatalog, "tav_listenLibItem",
                   tabledef::tav_listenLibItem};
const Bank kLexicon{"tav_lexiconLibCatalog", tabledef::tav_lexiconLibCatalog, "tav_lexiconLibItem",
                    tabledef::tav_lexiconLibItem};
const Bank kGrammar{"tav_grammarLibCatalog", tabledef::tav_grammarLibCatalog, "tav_grammarLibItem",
                    tabledef::tav_grammarLibItem};

bool InGrade(const std::string& gradRange, const std::string& code) {
    if (code.empty()) return false;
    for (const std::string& piece : StringUtil::Split(gradRange, ",", false))
        if (piece == code) return true;
    return false;
}

int32_t Int32(const sql::Record* row, const char* column) {
    return static_cast<int32_t>(runnerstore::Integer(row, column));
}

void WriteText(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string LibsInfo(TavRunner& runner, const Bank& bank) {
    const std::string host = runner.GetResourceHost();
    const std::string code = runner.GetCurUserGradeCode();
    sql::Database& db = runner.OpenSystemDatabase();
    if (!db.isOpen()) return "[]";
    try {
        sql::Table catalog(db.handle(), bank.catalogName, bank.catalog);
        if (!catalog.exists() || !catalog.open()) return "[]";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartArray();
        for (int i = 0; i < catalog.recordCount(); ++i) {
            const sql::Record* row = catalog.getRecord(i);
            if (!runnerstore::AnsiText(row, "libXml_old").empty() ||
                !InGrade(runnerstore::AnsiText(row, "gradRange"), code)) {
                continue;
            }
            writer.StartObject();
            writer.Key("libId");
            writer.Int(Int32(row, "libId"));
            writer.Key("libName");
            WriteText(writer, runnerstore::AnsiText(row, "libName"));
            writer.Key("libXml");
            WriteText(writer,
                      StringUtil::GetFileNameFromPath(runnerstore::AnsiText(row, "libXml")));
            writer.Key("libZip");
            WriteText(writer, host + runnerstore::AnsiText(row, "libZip"));
            writer.EndObject();
        }
        writer.EndArray();
        return buffer.GetString();
    } catch (const sql::Exception&) {
        return "[]";
    }
}

std::string ItemsInfo(TavRunner& runner, const Bank& bank) {
    const std::string host = runner.GetResourceHost();
    sql::Database& db = runner.OpenSystemDatabase();
    if (!db.isOpen()) return "[]";
    try {
        sql::Table items(db.handle(), bank.itemName, bank.items);
        if (!items.exists() || !items.open()) return "[]";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartArray();
        for (int i = 0; i < items.recordCount(); ++i) {
            const sql::Record* row = items.getRecord(i);
            const std::string content = runnerstore::AnsiText(row, "itemCnt");
            const std::string imported = runnerstore::AnsiText(row, "itemCnt_old");
            if (!imported.empty() && imported == content) continue;
            writer.StartObject();
            writer.Key("recId");
            writer.Int(Int32(row, "_ID"));
            writer.Key("libId");
            writer.Int(Int32(row, "libId"));
            writer.Key("bookId");
            writer.Int(Int32(row, "bookId"));
            writer.Key("itemCnt");
            WriteText(writer, host + content);
            writer.EndObject();
        }
        writer.EndArray();
        return buffer.GetString();
    } catch (const sql::Exception&) {
        return "[]";
    }
}

int ItemsCount(TavRunner& runner, const Bank& bank) {
    const std::string code = runner.GetCurUserGradeCode();
    if (code.empty()) return 0;
    sql::Database& db = runner.OpenSystemDatabase();
    if (!db.isOpen()) return 0;
    try {
        sql::Table catalog(db.handle(), bank.catalogName, bank.catalog);
        if (!catalog.exists() || !catalog.open()) return 0;
        std::string ids;
        for (int i = 0; i < catalog.recordCount(); ++i) {
            const sql::Record* row = catalog.getRecord(i);
            if (runnerstore::AnsiText(row, "libXml_old").empty() ||
                !InGrade(runnerstore::AnsiText(row, "gradRange"), code)) {
                continue;
            }
            ids += (ids.empty() ? "" : ",") + std::to_string(Int32(row, "libId"));
        }
        if (ids.empty()) return 0;
        // The list holds decimal numbers only.
        sql::Table items(db.handle(), bank.itemName, bank.items);
        if (!items.open("libId in(" + ids + ") AND itemCnt = itemCnt_old")) return 0;
        return items.recordCount();
    } catch (const sql::Exception&) {
        return 0;
    }
}

bool HitCount(TavRunner& runner, const Bank& bank, int recId) {
    sql::Database& db = runner.OpenSystemDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table items(db.handle(), bank.itemName, bank.items);
        if (!items.open("_ID=?", sql::Values{recId}) || items.recordCount() == 0) return false;
        sql::Record* row = items.getTopRecord();
        row->setInteger("hitCount", static_cast<int32_t>(Int32(row, "hitCount") + 1u));
        items.updateRecord(row);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string TavRunner::GetCurUserGradeCode() const {
    static const char* const kNames[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级",
                                         "七年级", "八年级", "九年级", "高一",   "高二",   "高三"};
    const std::string grade = GetCurUserGradeName();
    for (int i = 0; i < 12; ++i) {
        // The stored name is in the system code page; a UTF-8 one is accepted as well.
        if (grade == StringUtil::Utf8ToAnsi(kNames[i]) || grade == kNames[i])
            return "g" + std::to_string(i + 1);
    }
    return "";
}

std::string TavRunner::GetNeedDownloadLstLibsInfo() { return LibsInfo(*this, kListen); }
std::string TavRunner::GetNeedDownloadLstItemsInfo() { return ItemsInfo(*this, kListen); }
int TavRunner::GetLstlibItemsCountForUser() { return ItemsCount(*this, kListen); }
bool TavRunner::HitCountLstLibItem(int recId) { return HitCount(*this, kListen, recId); }
std::string TavRunner::GetNeedDownloadLexLibsInfo() { return LibsInfo(*this, kLexicon); }
std::string TavRunner::GetNeedDownloadLexItemsInfo() { return ItemsInfo(*this, kLexicon); }
int TavRunner::GetLexlibItemsCountForUser() { return ItemsCount(*this, kLexicon); }
bool TavRunner::HitCountLexLibItem(int recId) { return HitCount(*this, kLexicon, recId); }
std::string TavRunner::GetNeedDownloadGramLibsInfo() { return LibsInfo(*this, kGrammar); }
std::string TavRunner::GetNeedDownloadGramItemsInfo() { return ItemsInfo(*this, kGrammar); }
int TavRunner::GetGramlibItemsCountForUser() { return ItemsCount(*this, kGrammar); }
bool TavRunner::HitCountGramLibItem(int recId) { return HitCount(*this, kGrammar, recId); }

bool TavRunner::IsWordExUnitZipFileReady(const std::string& folder) {
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\' ||
        (folder.size() > 1 && folder[1] == ':')) {
        return false;
    }
    std::string normal = StringUtil::Replace(folder, "\\", "/", true);
    for (const std::string& part : StringUtil::Split(normal, "/", false))
        if (part == "..") return false;
    return FileUtil::FileExists(GetAppDir() + "unit_zip_dl/" + normal + "/__tav__");
}
