/*
 * Builds the JSON lists of libraries and items a page still has to download, and counts and
 * updates what is already there. Rows come from an ItemBankStore opened for the call; their texts
 * stay UTF-8 while the array is written, and Finish converts the complete answer once. The grade
 * in the session becomes a code that is looked up in a library's gradRange. This decides the
 * library list and the item count, while the item list ignores the grade.
 */
#include "tavurin/runner/word_libraries.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <vector>

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/runner_settings.h"

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Compares whole comma-separated entries, so "g1" is found in "g1,g3" but not in "g10,g11". An
// empty code is refused first; otherwise an empty entry in the list could match a pupil without a
// grade.
bool InGrade(const std::string& gradRange, const std::string& code) {
    if (code.empty()) return false;
    for (const std::string& entry : StringUtil::Split(gradRange, ",", false))
        if (entry == code) return true;
    return false;
}

// Row values are 64-bit, while the JSON answers and the id list use 32 bits. Ids must fit that
// range, as a larger one would change its value here.
int32_t Int32(int64_t value) { return static_cast<int32_t>(value); }

void WriteText(JsonWriter& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// The answers are written from the stored UTF-8 texts and converted to the code page once
// complete: a code-page text would have a trail byte equal to a backslash escaped on its own
// (and taken for a separator in a path), so that the answer, converted back for the page,
// would no longer parse.
std::string Finish(const rapidjson::StringBuffer& buffer) {
    return StringUtil::Utf8ToAnsi(std::string(buffer.GetString(), buffer.GetSize()));
}

}  // namespace

WordLibraries::WordLibraries(HttpClientHost& host, RunnerSession& session, RunnerSettings& settings)
    : host_(host), session_(session), settings_(settings) {}

std::string WordLibraries::ResourceHost() const {
    return settings_.ResourceHostOr(host_.GetServerBaseUrl());
}

// The position in the table gives the code, so the order of the names matters: the fourth name has
// index 3 and gives "g4", the tenth has index 9 and gives "g10".
std::string WordLibraries::GradeCode() const {
    static const char* const kNames[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级",
                                         "七年级", "八年级", "九年级", "高一",   "高二",   "高三"};
    const std::string grade = session_.Get(RunnerSession::Text::kUserGradeName);
    for (int i = 0; i < 12; ++i) {
        // The stored name is in the system code page; a UTF-8 one is accepted as well.
        if (grade == StringUtil::Utf8ToAnsi(kNames[i]) || grade == kNames[i])
            return "g" + std::to_string(i + 1);
    }
    return "";
}

std::string WordLibraries::LibrariesToDownload(Bank bank) {
    // Brought to UTF-8 because it is joined with stored UTF-8 paths; Finish turns the joined text
    // back into the code page.
    const std::string host = StringUtil::AnsiToUtf8(ResourceHost());
    const std::string code = GradeCode();
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const tavstore::LibraryRow& lib :
         tavstore::ItemBankStore(host_.OpenSystemDatabase()).Libraries(bank)) {
        // A filled libXml_old marks a library as imported, which takes it off the list. With an
        // empty grade code InGrade refuses every library and the answer is an empty array.
        if (!StringUtil::Utf8ToAnsi(lib.libXml_old).empty() ||
            !InGrade(StringUtil::Utf8ToAnsi(lib.gradRange), code)) {
            continue;
        }
        writer.StartObject();
        writer.Key("libId");
        writer.Int(Int32(lib.libId));
        writer.Key("libName");
        WriteText(writer, lib.libName);
        writer.Key("libXml");
        WriteText(writer, StringUtil::GetFileNameFromPath(lib.libXml));
        writer.Key("libZip");
        // Joined without a separator: the slash between host and path has to be in one of the two
        // texts.
        WriteText(writer, host + lib.libZip);
        writer.EndObject();
    }
    writer.EndArray();
    return Finish(buffer);
}

std::string WordLibraries::ItemsToDownload(Bank bank) {
    const std::string host = StringUtil::AnsiToUtf8(ResourceHost());
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const tavstore::LibraryItemRow& item :
         tavstore::ItemBankStore(host_.OpenSystemDatabase()).Items(bank)) {
        const std::string imported = StringUtil::Utf8ToAnsi(item.itemCnt_old);
        // An item is left out only when its imported content name equals the current one. An item
        // with an empty itemCnt_old is always listed, and so is one whose itemCnt has changed
        // since the import.
        if (!imported.empty() && imported == StringUtil::Utf8ToAnsi(item.itemCnt)) continue;
        writer.StartObject();
        writer.Key("recId");
        // The row id goes out as recId, the value HitCount takes to find the item again.
        writer.Int(Int32(item.rowId));
        writer.Key("libId");
        writer.Int(Int32(item.libId));
        writer.Key("bookId");
        writer.Int(Int32(item.bookId));
        writer.Key("itemCnt");
        WriteText(writer, host + item.itemCnt);
        writer.EndObject();
    }
    writer.EndArray();
    return Finish(buffer);
}

int WordLibraries::ItemsCountForUser(Bank bank) {
    const std::string code = GradeCode();
    if (code.empty()) return 0;
    tavstore::ItemBankStore store(host_.OpenSystemDatabase());
    std::vector<int64_t> ids;
    for (const tavstore::LibraryRow& lib : store.Libraries(bank)) {
        // The reverse of the import test in LibrariesToDownload: here a library counts only once
        // it has been imported.
        if (StringUtil::Utf8ToAnsi(lib.libXml_old).empty() ||
            !InGrade(StringUtil::Utf8ToAnsi(lib.gradRange), code)) {
            continue;
        }
        ids.push_back(Int32(lib.libId));
    }
    return store.CountPresentItems(bank, ids);
}

bool WordLibraries::HitCount(Bank bank, int recId) {
    return tavstore::ItemBankStore(host_.OpenSystemDatabase()).AddItemUse(bank, recId);
}
