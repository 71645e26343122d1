// TavRunner: the listening, lexicon and grammar item banks of sys.db (libraries and items to
// download, current items of the pupil's grade, use counters) and the word-exercise marker.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/item_bank_store.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using tavstore::ItemBank;

bool InGrade(const std::string& gradRange, const std::string& code) {
    if (code.empty()) return false;
    for (const std::string& piece : StringUtil::Split(gradRange, ",", false))
        if (piece == code) return true;
    return false;
}

int32_t Int32(int64_t value) { return static_cast<int32_t>(value); }

void WriteText(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string LibsInfo(TavRunner& runner, ItemBank bank) {
    const std::string host = runner.GetResourceHost();
    const std::string code = runner.GetCurUserGradeCode();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const tavstore::LibraryRow& lib :
         tavstore::ItemBankStore(runner.OpenSystemDatabase()).Libraries(bank)) {
        if (!StringUtil::Utf8ToAnsi(lib.libXml_old).empty() ||
            !InGrade(StringUtil::Utf8ToAnsi(lib.gradRange), code)) {
            continue;
        }
        writer.StartObject();
        writer.Key("libId");
        writer.Int(Int32(lib.libId));
        writer.Key("libName");
        WriteText(writer, StringUtil::Utf8ToAnsi(lib.libName));
        writer.Key("libXml");
        WriteText(writer, StringUtil::GetFileNameFromPath(StringUtil::Utf8ToAnsi(lib.libXml)));
        writer.Key("libZip");
        WriteText(writer, host + StringUtil::Utf8ToAnsi(lib.libZip));
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

std::string ItemsInfo(TavRunner& runner, ItemBank bank) {
    const std::string host = runner.GetResourceHost();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const tavstore::LibraryItemRow& item :
         tavstore::ItemBankStore(runner.OpenSystemDatabase()).Items(bank)) {
        const std::string content = StringUtil::Utf8ToAnsi(item.itemCnt);
        const std::string imported = StringUtil::Utf8ToAnsi(item.itemCnt_old);
        if (!imported.empty() && imported == content) continue;
        writer.StartObject();
        writer.Key("recId");
        writer.Int(Int32(item.rowId));
        writer.Key("libId");
        writer.Int(Int32(item.libId));
        writer.Key("bookId");
        writer.Int(Int32(item.bookId));
        writer.Key("itemCnt");
        WriteText(writer, host + content);
        writer.EndObject();
    }
    writer.EndArray();
    return buffer.GetString();
}

int ItemsCount(TavRunner& runner, ItemBank bank) {
    const std::string code = runner.GetCurUserGradeCode();
    if (code.empty()) return 0;
    tavstore::ItemBankStore store(runner.OpenSystemDatabase());
    std::vector<int64_t> ids;
    for (const tavstore::LibraryRow& lib : store.Libraries(bank)) {
        if (StringUtil::Utf8ToAnsi(lib.libXml_old).empty() ||
            !InGrade(StringUtil::Utf8ToAnsi(lib.gradRange), code)) {
            continue;
        }
        ids.push_back(Int32(lib.libId));
    }
    return store.CountPresentItems(bank, ids);
}

bool HitCount(TavRunner& runner, ItemBank bank, int recId) {
    return tavstore::ItemBankStore(runner.OpenSystemDatabase()).AddItemUse(bank, recId);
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

std::string TavRunner::GetNeedDownloadLstLibsInfo() { return LibsInfo(*this, ItemBank::Listen); }
std::string TavRunner::GetNeedDownloadLstItemsInfo() { return ItemsInfo(*this, ItemBank::Listen); }
int TavRunner::GetLstlibItemsCountForUser() { return ItemsCount(*this, ItemBank::Listen); }
bool TavRunner::HitCountLstLibItem(int recId) { return HitCount(*this, ItemBank::Listen, recId); }
std::string TavRunner::GetNeedDownloadLexLibsInfo() { return LibsInfo(*this, ItemBank::Lexicon); }
std::string TavRunner::GetNeedDownloadLexItemsInfo() { return ItemsInfo(*this, ItemBank::Lexicon); }
int TavRunner::GetLexlibItemsCountForUser() { return ItemsCount(*this, ItemBank::Lexicon); }
bool TavRunner::HitCountLexLibItem(int recId) { return HitCount(*this, ItemBank::Lexicon, recId); }
std::string TavRunner::GetNeedDownloadGramLibsInfo() { return LibsInfo(*this, ItemBank::Grammar); }
std::string TavRunner::GetNeedDownloadGramItemsInfo() {
    return ItemsInfo(*this, ItemBank::Grammar);
}
int TavRunner::GetGramlibItemsCountForUser() { return ItemsCount(*this, ItemBank::Grammar); }
bool TavRunner::HitCountGramLibItem(int recId) { return HitCount(*this, ItemBank::Grammar, recId); }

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
