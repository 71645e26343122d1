#pragma once
// What the result submission and the result-list sync share: the rows of tav_resultlist they
// add (through the result store), the JSON texts that carry a homework task's results to the server
// (the summary object and its items, written with a JSON writer), and the names of a result's
// recordings. The texts are built anywhere; the row writes run on the file thread.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "database/stores/result_store.h"

class TavRunner;

namespace tavresults {

using tavstore::kFileNoTakenUp;
using tavstore::kStateContestResult;
using tavstore::kStateContestStage;
using tavstore::kStateRefused;
using tavstore::kStateWaitingSummary;
using tavstore::ResultRow;

// Inserts the row with the runner's current local time as its taskTime (fileNo and isUploadedWav as
// the row gives them, 0 unless a caller says otherwise). resultUuid in the system code page,
// sendData in UTF-8 (the JSON texts are built in UTF-8 from the stored texts). Returns the new
// row's id; throws tavstore::StoreError when the insert fails.
int64_t AddResultRow(TavRunner& runner, tavstore::ResultStore& store, tavstore::NewResult row);

// Sets the three marks of a row.
void MarkRow(tavstore::ResultStore& store, int64_t id, bool isLocalOnly, int isUploaded, int state);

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
