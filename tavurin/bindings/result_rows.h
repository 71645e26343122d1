#pragma once
// What the result submission and the result-list sync share: reading and writing rows of
// tav_resultlist, the JSON texts that carry a homework task's results to the server (the
// summary object and its items, written with a JSON writer), and the names of a result's
// recordings. File thread; every value from a page or a server is a bound parameter.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/sql_value.h"

namespace tavresults {

// Row states and marks of tav_resultlist.
inline constexpr int kStateWaitingSummary = 7777;
inline constexpr int kStateRefused = 8888;
inline constexpr int kStateContestStage = 1097;
inline constexpr int kStateContestResult = 1098;
inline constexpr int kFileNoTakenUp = 6666;

// One row as read; texts in UTF-8 as stored.
struct ResultRow {
    int64_t id = 0;
    std::string resultUuid;
    int64_t objId = 0;
    int64_t unitId = 0;
    int type = 0;
    int actionType = 0;
    double fraction = 0;
    std::string taskTime;
    bool isLocalOnly = false;
    bool isReady = false;
    std::string sendData;
    int state = 0;
    int fileNo = 0;
    int isUploaded = 0;
    std::string serviceUrl;
    int submitEvalMode = 0;
    std::string paramData;
};

// Rows matching the condition (with "?" placeholders), in table order. Throws sql::Exception
// when the statement fails, so that a caller never works on a partial picture.
std::vector<ResultRow> LoadRows(sql::Database& db, const std::string& where,
                                const sql::Values& values);

// Runs one statement; throws sql::Exception when it fails.
void Exec(sql::Database& db, const std::string& sql, const sql::Values& values);

// A row to insert; `taskTime` is the current local time, fileNo, isUploaded and isUploadedWav
// are given here (0 unless a caller says otherwise). resultUuid in the system code page,
// sendData in UTF-8 (the JSON texts are built in UTF-8 from the stored texts). Returns the
// new row's id; throws sql::Exception when the insert fails.
struct NewRow {
    std::string resultUuid;
    int64_t objId = 0;
    int64_t unitId = 0;
    int type = 0;
    int actionType = 0;
    double fraction = 0;
    int state = 0;
    bool isLocalOnly = true;
    bool isReady = true;
    int isUploaded = 0;
    std::string sendData;
};
int64_t AddResultRow(sql::Database& db, const NewRow& row);

// Sets the three marks of a row.
void MarkRow(sql::Database& db, int64_t id, bool isLocalOnly, int isUploaded, int state);

// The kind sent for a read-aloud result: 8 for a recited unit of kind 0, 9 for one of kind 1,
// else the kind itself.
int SentKind(int type, int actionType);

// The names of a result's recordings: the ";"-separated pieces of `sendData` (empty pieces
// dropped), each as uuid "@" userId "@" piece ".mp3", joined by "$".
std::string RecordingNames(const std::string& uuid, int64_t userId, const std::string& sendData);

// A fraction as the server takes it: six significant digits, no trailing zeros.
std::string FractionText(double value);

// One item object of a summary (members in the server's order).
struct Item {
    std::string fileNo;
    int64_t objId = 0;
    int type = 0;
    std::string fraction;
    std::string files;
};

// Items of one summary: built ones and the items results carry as their own JSON text.
class ItemList {
  public:
    void Add(const Item& item);
    // A result's own item (an object, or an array of objects); false when it is no JSON.
    bool AddRaw(const std::string& json);
    size_t size() const { return items_.size(); }
    const std::vector<std::string>& items() const { return items_; }

  private:
    std::vector<std::string> items_;  // each one compact JSON object text
};

// The summary object {"objType":K,"fraction":"F","objlist":[{"objType":K,"account":N,
// "fraction":"F","objId":O,"objlist":[items]}]}.
std::string SummaryJson(int kind, const std::string& fraction, int64_t account, int64_t objId,
                        const ItemList& items);

}  // namespace tavresults
