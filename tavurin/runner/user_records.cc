/*
 * Reads and writes what the system database keeps about users: the remembered logins, the current
 * user's profile and the time stamps of the synchronised lists. Names, passwords, profile texts
 * and stamps are converted from UTF-8 to the system code page on the way out, and SetTimeStamp
 * converts back on the way in. GetLoginInfo passes each stored password through UnprotectPassword,
 * the counterpart of ProtectPassword. Both stamp methods find their place through ColumnOf.
 * GetCurUserInfo does more than read: it may also reset the user's catalogue state.
 */
#include "tavurin/runner/user_records.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/user_store.h"
#include "platform/ipc/data_protection.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, so a text with a zero byte inside is written whole instead of ending
// there.
void WriteString(Writer& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// Both pointers refer to string literals, which live as long as the program, so nothing has to be
// freed or copied.
struct StampColumn {
    const char* table;
    const char* column;
};

// The stamps are spread over three tables, so each needs its table as well as its column. The
// switch has no default, which lets a compiler warn when a new stamp lacks its case.
StampColumn ColumnOf(UserRecords::Stamp stamp) {
    switch (stamp) {
        case UserRecords::Stamp::kZipLog:
            return {"tav_system", "zipLogTimeStamp"};
        case UserRecords::Stamp::kBookExercise:
            return {"tav_user_ext", "bookExerciseTimeStamp"};
        case UserRecords::Stamp::kPartAbcCatalog:
            return {"tav_user", "partAbcCatalogTimeStamp"};
        case UserRecords::Stamp::kTestCatalog:
            return {"tav_user", "testCatalogTimeStamp"};
        case UserRecords::Stamp::kTestHistory:
            return {"tav_user", "testHistoryTimeStamp"};
        case UserRecords::Stamp::kFilmTrackCatalog:
            return {"tav_user_ext", "filmTrackCatalogTimeStamp"};
    }
    return {"", ""};  // names nothing: the store reads "" and writes nothing
}

}  // namespace

// Empty text is never sealed, so a password that is not there still reads as empty.
std::string UserRecords::ProtectPassword(const std::string& password) {
    if (password.empty()) return "";
    std::optional<std::string> sealed = tav::ProtectData(password);
    // Without a key the password stays readable rather than lost; the reader accepts both.
    return sealed ? *sealed : password;
}

// Text that does not unseal comes back unchanged; this is how a password left readable by
// ProtectPassword is read.
std::string UserRecords::UnprotectPassword(const std::string& stored) {
    if (stored.empty()) return "";
    std::optional<std::string> plain = tav::UnprotectData(stored);
    return plain ? *plain : stored;
}

// Builds the user array and the password array in one pass, so entry n of both belongs to the same
// user and both totals agree. The answer is "" when the list cannot be read, while an empty list
// gives two empty arrays with total 0.
std::string UserRecords::GetLoginInfo() {
    const std::optional<tavstore::LoginListRows> list =
        tavstore::UserStore(host_.OpenSystemDatabase()).LoginList();
    if (!list) return "";
    // A writer can only append, so two arrays that grow side by side need a buffer each before
    // they are joined below.
    rapidjson::StringBuffer users, passwords;
    Writer userWriter(users), passwordWriter(passwords);
    userWriter.StartArray();
    passwordWriter.StartArray();
    // Stays empty when none of the listed users has the last login's id.
    std::string lastLoginUserName;
    for (const tavstore::RememberedUserRow& user : list->users) {
        const std::string name = StringUtil::Utf8ToAnsi(user.username);
        // Unsealing comes first, because the text to convert is the plain password and not its
        // sealed form.
        const std::string pwd = StringUtil::Utf8ToAnsi(UnprotectPassword(user.pwd));
        userWriter.StartObject();
        userWriter.Key("id");
        // The id goes out as a JSON string: user 42 becomes "42". GetCurUserInfo writes its userId
        // as a number.
        WriteString(userWriter, std::to_string(user.userId));
        userWriter.Key("name");
        WriteString(userWriter, name);
        userWriter.EndObject();
        passwordWriter.StartObject();
        passwordWriter.Key("name");
        WriteString(passwordWriter, name);
        passwordWriter.Key("pwd");
        WriteString(passwordWriter, pwd);
        passwordWriter.Key("isRememberMe");
        passwordWriter.Bool(user.isRememberMe);
        passwordWriter.EndObject();
        if (user.userId == list->lastLoginUserId) lastLoginUserName = name;
    }
    userWriter.EndArray();
    passwordWriter.EndArray();
    const int count = static_cast<int>(list->users.size());

    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("userList");
    writer.StartObject();
    writer.Key("results");
    // RawValue copies the finished JSON without escaping or checking it, so both arrays must have
    // been closed before this point.
    writer.RawValue(users.GetString(), users.GetSize(), rapidjson::kArrayType);
    writer.Key("total");
    writer.Int(count);
    writer.EndObject();
    writer.Key("pwdList");
    writer.StartObject();
    writer.Key("results");
    writer.RawValue(passwords.GetString(), passwords.GetSize(), rapidjson::kArrayType);
    writer.Key("total");
    writer.Int(count);
    writer.EndObject();
    writer.Key("lastLoginUserName");
    WriteString(writer, lastLoginUserName);
    writer.EndObject();
    return buffer.GetString();
}

void UserRecords::SetLastLoginUserId(int userId) {
    tavstore::UserStore(host_.OpenSystemDatabase()).SetLastLoginUserId(userId);
}

// Three outcomes: "" when the database is closed or the read fails, "{}" when the read worked but
// found no profile, otherwise the filled object. The catalogue reset below is reached in the last
// two; after a failed read it stays due for a later call.
std::string UserRecords::GetCurUserInfo() {
    sql::Database& db = host_.OpenSystemDatabase();
    if (!db.isOpen()) return "";
    tavstore::UserStore store(db);
    const int userId = host_.GetCurUserId();
    std::optional<tavstore::UserProfileRow> profile;
    if (!store.ReadProfile(userId, &profile)) return "";
    std::string json = "{}";
    if (profile) {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        writer.StartObject();
        writer.Key("userId");
        writer.Int(userId);
        // The pairs hold pointers into the profile, so its texts are not copied for the loop. The
        // first part of each pair becomes the JSON key.
        for (const auto& [column, text] :
             {std::pair{"userNames", &profile->userNames}, std::pair{"picurl", &profile->picurl},
              std::pair{"gradeName", &profile->gradeName}, std::pair{"area", &profile->area},
              std::pair{"className", &profile->className}}) {
            writer.Key(column);
            WriteString(writer, StringUtil::Utf8ToAnsi(*text));
        }
        writer.EndObject();
        json = buffer.GetString();
    }

    // Once per client version and user, the user's catalogue state starts afresh: the version
    // folder comes with the installation, the marker folder records that the reset ran.
    const std::string versionFolder = host_.GetAppDir() + "version" + host_.GetClientVersion();
    // The spaces are part of the folder name: user 42 gets "/ userId == 42" below the version
    // folder. With another spelling the existing markers would not be found and the reset would
    // run again.
    const std::string marker = versionFolder + "/ userId == " + std::to_string(userId);
    // Without the version folder there is no reset and no marker; mkdir creates a single level and
    // could not make the parent.
    if (FileUtil::IsDirectory(versionFolder) && !FileUtil::FileExists(marker)) {
        // The reset comes before the marker, so a stop between the two repeats the reset at the
        // next call instead of losing it. The same happens when the marker cannot be created.
        store.ResetCatalogueState(userId);
        ::mkdir(tav::OsPath(marker).c_str(), 0700);
    }
    return json;
}

// Stores no new password; it only has the store drop the one kept for the current user.
void UserRecords::UserPasswordChange() {
    tavstore::UserStore(host_.OpenSystemDatabase()).ForgetPassword(host_.GetCurUserId());
}

// A closed database and a failed read both answer "", the same text as for a stamp that ColumnOf
// does not know.
std::string UserRecords::GetTimeStamp(Stamp stamp) {
    sql::Database& db = host_.OpenSystemDatabase();
    if (!db.isOpen()) return "";
    const StampColumn at = ColumnOf(stamp);
    try {
        return StringUtil::Utf8ToAnsi(
            tavstore::UserStore(db).Stamp(at.table, at.column, host_.GetCurUserId()));
    } catch (const tavstore::StoreError& e) {
        // No stamp: the next synchronisation fetches the whole list again.
        TAV_LOG_ONCE("%s", e.message().c_str());
        return "";
    }
}

// Writes only the stamp's column: the row's other columns belong to other setters, which may
// run at the same time on other threads.
void UserRecords::SetTimeStamp(Stamp stamp, const std::string& text) {
    // The caller is not told when nothing is written, neither here nor after a failed write.
    sql::Database& db = host_.OpenSystemDatabase();
    if (!db.isOpen()) return;
    const StampColumn at = ColumnOf(stamp);
    try {
        tavstore::UserStore(db).SetStamp(at.table, at.column, host_.GetCurUserId(),
                                         StringUtil::AnsiToUtf8(text));
    } catch (const tavstore::StoreError& e) {
        // The old stamp stays: the next synchronisation fetches the list again.
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}
