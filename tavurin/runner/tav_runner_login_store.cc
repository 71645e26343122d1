// TavRunner: the accounts remembered on this machine and the profile of the current user
// (tav_system, tav_user and tav_user_ext of the system database).
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include "common/file_util.h"
#include "database/sql_database.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "platform/ipc/data_protection.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteString(Writer& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// The time stamps of tav_user that the once-per-version reset empties.
constexpr const char* kUserTimeStamps[] = {"bookCatalogTimeStamp", "partAbcCatalogTimeStamp",
                                           "testCatalogTimeStamp", "taskListTimeStamp",
                                           "taskRemarkTimeStamp",  "resultListTimeStamp",
                                           "evaluationTimeStamp",  "testHistoryTimeStamp"};

}  // namespace

std::string TavRunner::ProtectPassword(const std::string& password) {
    if (password.empty()) return "";
    std::optional<std::string> sealed = tav::ProtectData(password);
    // Without a key the password stays readable rather than lost; the reader accepts both.
    return sealed ? *sealed : password;
}

std::string TavRunner::UnprotectPassword(const std::string& stored) {
    if (stored.empty()) return "";
    std::optional<std::string> plain = tav::UnprotectData(stored);
    return plain ? *plain : stored;
}

std::string TavRunner::GetLoginInfo() {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return "";
    try {
        // One read transaction for both tables: the last user and the list come from the same
        // state of the file, and the file is locked and checked once instead of per statement.
        sql::Transaction snapshot(db, sql::Transaction::Mode::Deferred);
        int64_t lastLoginUserId = 0;
        sql::Table system(db.handle(), "tav_system", tabledef::tav_system);
        if (system.exists() && system.open() && system.recordCount() > 0 &&
            !runnerstore::IsNull(system.getTopRecord(), "lastLoginUserId")) {
            lastLoginUserId = runnerstore::Integer(system.getTopRecord(), "lastLoginUserId");
        }

        rapidjson::StringBuffer users, passwords;
        Writer userWriter(users), passwordWriter(passwords);
        userWriter.StartArray();
        passwordWriter.StartArray();
        std::string lastLoginUserName;
        int count = 0;
        sql::Table user(db.handle(), "tav_user", tabledef::tav_user);
        if (user.exists() && user.open()) {
            for (int i = 0; i < user.recordCount(); ++i) {
                const sql::Record* row = user.getRecord(i);
                const int64_t userId = runnerstore::Integer(row, "userId");
                const std::string name = runnerstore::AnsiText(row, "username");
                const std::string pwd =
                    StringUtil::Utf8ToAnsi(UnprotectPassword(runnerstore::Text(row, "pwd")));
                const bool remember = !runnerstore::IsNull(row, "isRememberMe") &&
                                      row->getValue("isRememberMe")->asBool();
                userWriter.StartObject();
                userWriter.Key("id");
                WriteString(userWriter, std::to_string(userId));
                userWriter.Key("name");
                WriteString(userWriter, name);
                userWriter.EndObject();
                passwordWriter.StartObject();
                passwordWriter.Key("name");
                WriteString(passwordWriter, name);
                passwordWriter.Key("pwd");
                WriteString(passwordWriter, pwd);
                passwordWriter.Key("isRememberMe");
                passwordWriter.Bool(remember);
                passwordWriter.EndObject();
                if (userId == lastLoginUserId) lastLoginUserName = name;
                ++count;
            }
        }
        userWriter.EndArray();
        passwordWriter.EndArray();

        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        writer.StartObject();
        writer.Key("userList");
        writer.StartObject();
        writer.Key("results");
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
        snapshot.tryCommit();
        return buffer.GetString();
    } catch (const sql::Exception&) {
        return "";
    }
}

void TavRunner::SetLastLoginUserId(int userId) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return;
    try {
        sql::Table system(db.handle(), "tav_system", tabledef::tav_system);
        if (!system.exists()) return;
        system.open();
        if (system.recordCount() > 0) {
            sql::Record* row = system.getTopRecord();
            row->setInteger("lastLoginUserId", userId);
            system.updateRecord(row);
        } else {
            sql::Record row(system.fields());
            row.setInteger("lastLoginUserId", userId);
            system.addRecord(&row);
        }
    } catch (const sql::Exception&) {
    }
}

std::string TavRunner::GetCurUserInfo() {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return "";
    const int userId = curUserId_;
    std::string json = "{}";
    try {
        sql::Table user(db.handle(), "tav_user", tabledef::tav_user);
        if (user.exists() && user.open("userId == ?", sql::Values{userId}) &&
            user.recordCount() > 0) {
            const sql::Record* row = user.getTopRecord();
            rapidjson::StringBuffer buffer;
            Writer writer(buffer);
            writer.StartObject();
            writer.Key("userId");
            writer.Int(userId);
            for (const char* column : {"userNames", "picurl", "gradeName", "area", "className"}) {
                writer.Key(column);
                WriteString(writer, runnerstore::AnsiText(row, column));
            }
            writer.EndObject();
            json = buffer.GetString();
        }
    } catch (const sql::Exception&) {
        return "";
    }

    // Once per client version and user, the user's catalogue state starts afresh: the version
    // folder comes with the installation, the marker folder records that the reset ran.
    const std::string versionFolder = appDir_ + "version" + GetClientVersion();
    const std::string marker = versionFolder + "/ userId == " + std::to_string(userId);
    if (FileUtil::IsDirectory(versionFolder) && !FileUtil::FileExists(marker)) {
        try {
            // Single-column writes: the row's other columns belong to other setters.
            sql::Table user(db.handle(), "tav_user", tabledef::tav_user);
            std::vector<std::string> columns{"curBookId"};
            sql::Values values{0};
            for (const char* column : kUserTimeStamps) {
                columns.emplace_back(column);
                values.emplace_back("");
            }
            values.emplace_back(userId);
            user.updateColumns(columns, "userId == ?", values);
            sql::Table ext(db.handle(), "tav_user_ext", tabledef::tav_user_ext);
            ext.updateColumns({"filmSharedTrackTimeStamp"}, "userId == ?", sql::Values{"", userId});
        } catch (const sql::Exception&) {
        }
        ::mkdir(tav::OsPath(marker).c_str(), 0700);
    }
    return json;
}

void TavRunner::UserPasswordChange() {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return;
    try {
        sql::Table user(db.handle(), "tav_user", tabledef::tav_user);
        if (!user.exists()) return;
        user.updateColumns({"pwd"}, "userId == ?", sql::Values{"", static_cast<int>(curUserId_)});
    } catch (const sql::Exception&) {
    }
}
