// Recording publication requests and the publishing steps they share with the cartoon branch
// of "Score.SaveKaTongScore".
#include "tavurin/bridge/tav_query_publish.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/dubbing_store.h"
#include "platform/browser/thread_check.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// Copies without replacing: an existing target keeps its bytes.
void CopyKeeping(const std::string& from, const std::string& to) {
    // A copy that fails is silent: this overload reports through ec instead of throwing, and ec is
    // not read.
    std::error_code ec;
    std::filesystem::copy_file(tav::OsPath(from), tav::OsPath(to),
                               std::filesystem::copy_options::skip_existing, ec);
}

void EncodeMp3(const std::string& wav, const std::string& mp3) {
    const tavurin::Mp3EncodeOptions options = tavurin::RecordingMp3Options();
    tavurin::Mp3FileEncoder encoder;
    // Whether the output exists afterwards is what counts, not the encoder's code.
    encoder.Encode(wav, mp3, options);
}

// One record of tav_filmsharedtrack.
struct Record {
    int32_t unitId = 0;
    int32_t unitType = 0;
    double fraction = 0;
    std::string address;  // public address of the MP3 (system code page)
    std::string key;      // record key, also the lookup key unless `anyKey`
    bool anyKey = false;  // the cartoon branch refreshes the user's record of the unit
    // True for the kTingLiTaoti and kTingShuoTest lists, false for kTingShuo and the cartoon
    // branch.
    bool published = false;
    // Unset leaves a found row's UUID alone, while an empty string overwrites it with an empty
    // one.
    std::optional<std::string> resultUuid;  // written only when set
};

// Finds the user's row for the unit, by key as well unless anyKey is set, changes it and writes it
// back; without a match a new row is added. The texts in the Record are converted to UTF-8 on
// their way into the row.
void WriteRecord(TavRunner& runner, const Record& r) {
    const std::string now = runner.GetCurTimeString();
    tavstore::DubbingStore store(runner.OpenUserDatabase());
    const int userId = runner.GetCurUserId();
    std::optional<tavstore::SharedTrackRow> found;
    // A table that cannot be read is not taken for one without the record, which would add a
    // second row; the record is lost as on a failed write.
    const bool read = r.anyKey
                          ? store.ReadSharedTrack(userId, r.unitId, std::nullopt, &found)
                          : store.ReadSharedTrackByKey(userId, r.unitId, ToUtf8(r.key), &found);
    if (!read) return;
    tavstore::SharedTrackRow row;
    if (found) {
        // Starting from the stored row carries over what is not set below, such as its resultUuid
        // when the record brings none. The user and unit need no setting here because the lookup
        // matched on them.
        row = *found;
    } else {
        row.userId = userId;
        row.unitId = r.unitId;
    }
    row.publicType = 0;
    row.fraction = r.fraction;
    row.taskTime = ToUtf8(now);
    row.publicName = ToUtf8(runner.GetCurUserName());
    row.mp3File = ToUtf8(r.address);
    row.isPublished = r.published;
    row.isReady = true;
    row.sendData = ToUtf8(r.key);
    // Set for a found row too, so a deletion mark it carried is cleared.
    row.isDel = false;
    row.unitType = r.unitType;
    if (r.resultUuid) row.resultUuid = ToUtf8(*r.resultUuid);
    // A failed write loses the record like any failed write; the files stay for the upload.
    store.WriteSharedTrack(row);
}

// One recording of a list: the MP3 goes through the work file temp/<name>1.wav.
void PublishListItem(TavRunner& runner, const std::string& name, const std::string& stem,
                     const std::string& mp3Name) {
    const std::string app = runner.GetAppDir();
    const std::string temp = app + "temp";
    if (!FileUtil::IsDirectory(temp)) FileUtil::CreateDirectories(temp);
    // For the name "n1" the recording is temp/n1.wav and the work file temp/n11.wav. The work file
    // receives the encoder's MP3 output in spite of its ending.
    const std::string work = temp + "/" + name + "1.wav";
    const std::string wav = temp + "/" + name + ".wav";
    const std::string filler = app + "blank.mp3";
    const std::string playback = app + "film_wav_dl";
    const std::string upload = app + "task_wav_up/" + stem;
    bool haveMp3 = false;
    // A real recording wins over the filler. With neither of them haveMp3 stays false and nothing
    // is copied, though both target folders are still created.
    if (FileUtil::FileExists(wav)) {
        EncodeMp3(wav, work);
        haveMp3 = FileUtil::FileExists(work);
    } else if (FileUtil::FileExists(filler)) {
        CopyKeeping(filler, work);
        haveMp3 = true;
    }
    FileUtil::CreateDirectories(playback);
    FileUtil::CreateDirectories(upload);
    if (haveMp3) {
        // CopyKeeping leaves an MP3 already published under the same name as it is, in both
        // folders.
        CopyKeeping(work, playback + "/" + mp3Name);
        CopyKeeping(work, upload + "/" + mp3Name);
    }
}

// The kind decides which item member names the recording, whether the score comes from the item or
// the request, and when the action type is reset.
enum class ListKind { kTingLiTaoti, kTingShuoTest, kTingShuo };

// The request members of the three list requests.
struct ListRequest {
    std::string uuid;
    int32_t objId = 0, unitId = 0, unitType = 0, actionType = 0, state = 0, fileNo = 0;
    int32_t taskId = 0;
    double score = 0;
    const rapidjson::Value* items = nullptr;
};

// Publishes the list; `actionType` comes back as the requests reset it.
void PublishList(TavRunner& runner, ListKind kind, const rapidjson::Value& items,
                 const ListRequest& request, int32_t& actionType) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const int userId = runner.GetCurUserId();
    // GetArray needs a real array, which ItemList guarantees. Entries that are not objects are
    // passed over without ending the list.
    for (const rapidjson::Value& item : items.GetArray()) {
        if (!item.IsObject()) continue;
        // A member that is missing or not a string reads as empty text, so an item without a name
        // is skipped below instead of failing the request.
        auto text = [&item](const char* key) {
            auto it = item.FindMember(key);
            return it != item.MemberEnd() && it->value.IsString()
                       ? ToAnsi(std::string(it->value.GetString(), it->value.GetStringLength()))
                       : std::string();
        };
        const std::string name = text(kind == ListKind::kTingLiTaoti ? "itemWavUrl" : "mp3");
        // Stays unset for kTingShuo, so a stored UUID survives. A kTingShuoTest item always sets
        // it: to its own resultUuid while the action type is 77777, otherwise to empty text.
        std::optional<std::string> itemUuid;
        std::string recId;
        if (kind == ListKind::kTingShuoTest) {
            itemUuid = std::string();
            if (actionType == 77777) {
                itemUuid = text("resultUuid");
                recId = text("recId");
            }
        }
        if (name.empty()) continue;
        // actionType is the caller's variable, so a reset lasts for the following items and for
        // the row the caller saves afterwards. Items without a name are skipped before this point,
        // so a list holding only such items leaves the type as it was passed; a name refused by
        // the folder check below has already caused the reset.
        if (kind == ListKind::kTingShuoTest && request.state != 99) actionType = 0;
        if (kind == ListKind::kTingShuo) actionType = 0;

        // After the reset above, 77777 can only remain here when the request's state is 99.
        const bool examPaper = kind == ListKind::kTingShuoTest && actionType == 77777;
        // With recId "r5" and name "n1" an exam paper's key is "r5@n1@0@99@0"; every other item
        // gets "0@n1@0@1@0".
        const std::string key =
            examPaper ? recId + "@" + name + "@" + "0" + "@99@0" : RecordKey(name, "0");
        const std::string stem = examPaper ? *itemUuid : name;
        // Names become file and folder names; one that would leave its folder gets nothing.
        if (!FileUtil::IsSingleComponent(name) || !FileUtil::IsSingleComponent(stem) ||
            !FileUtil::IsSingleComponent(Mp3Name(stem, userId, key)))
            continue;
        // The check above covers this whole name and not just its parts, because the key also
        // brings in recId from the item.
        const std::string mp3Name = Mp3Name(stem, userId, key);
        PublishListItem(runner, name, stem, mp3Name);

        Record record;
        record.unitId = request.unitId;
        record.unitType = request.unitType;
        record.address = runner.StorageUrlPrefix() + mp3Name;
        record.key = key;
        if (kind == ListKind::kTingLiTaoti) {
            auto it = item.FindMember("userscore");
            // This list is scored item by item; a missing or non-numeric userscore counts as 0.
            record.fraction =
                it != item.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0.0;
            record.published = true;
            // Set but empty, so WriteRecord clears a UUID the stored row had.
            record.resultUuid = std::string();
        } else {
            record.fraction = request.score;
            record.published = kind == ListKind::kTingShuoTest;
            record.resultUuid = itemUuid;
        }
        WriteRecord(runner, record);
    }
}

// Stops at the first member that fails, leaving the later ones at 0, so the values may be used
// only after true. The list is merely required to be present here; ItemList judges its shape.
bool ReadChecked(const QueryParams& p, ListRequest& r) {
    return p.GetText("resultUuid", r.uuid) && p.GetInt("objId", r.objId) &&
           p.GetInt("unitId", r.unitId) && p.GetInt("unitType", r.unitType) &&
           p.GetInt("actionType", r.actionType) && p.Has("mp3Receobjstr") &&
           p.GetNumber("score", r.score) && p.GetInt("state", r.state) &&
           p.GetInt("fileNo", r.fileNo);
}

// The list member as a document of its own (the parameters only lend their JSON text).
std::optional<rapidjson::Document> ItemList(const QueryParams& p) {
    std::string json;
    if (!p.GetArrayJson("mp3Receobjstr", json)) return std::nullopt;
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    // PublishList calls GetArray without testing the type, so anything but an array has to be
    // turned away here.
    if (doc.HasParseError() || !doc.IsArray()) return std::nullopt;
    return doc;
}

}  // namespace

// The lists pass "0" as the score field, the cartoon branch ten times its score: name "n1" with
// "85" gives "0@n1@85@1@0".
std::string RecordKey(const std::string& name, const std::string& scoreField) {
    return "0@" + name + "@" + scoreField + "@1@0";
}

std::string Mp3Name(const std::string& stem, int userId, const std::string& key) {
    return stem + "@" + std::to_string(userId) + "@" + key + ".mp3";
}

// Encodes straight into the upload folder and copies from there to the playback folder, without
// the work file the lists use.
std::optional<std::string> PublishCartoonRecording(TavRunner& runner, const std::string& files,
                                                   int32_t unitId, int32_t unitType, double score) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Has to come first: files names the folder that is emptied below, and a value with path parts
    // could aim the deletion outside task_wav_up.
    if (!FileUtil::IsSingleComponent(files)) return std::nullopt;
    const std::string app = runner.GetAppDir();
    const std::string uploadRoot = app + "task_wav_up";
    if (!FileUtil::IsDirectory(uploadRoot)) FileUtil::CreateDirectories(uploadRoot);
    const std::string folder = uploadRoot + "/" + files;
    // The score is part of the MP3's name, so a new attempt with another score would not replace
    // the old file but lie beside it; emptying the folder leaves just the latest one.
    if (FileUtil::IsDirectory(folder))
        FileUtil::DeleteFiles(folder, "*.*");
    else
        FileUtil::CreateDirectories(folder);

    // Ten times the score, cut to a whole number, keeps one decimal without a point in the name:
    // 8.5 becomes "85".
    const std::string key = RecordKey(files, std::to_string(static_cast<int64_t>(score * 10.0)));
    const std::string mp3Name = Mp3Name(files, runner.GetCurUserId(), key);
    const std::string target = folder + "/" + mp3Name;
    const std::string playback = app + "film_wav_dl";
    const std::string wav = app + "temp/" + files + ".wav";
    const std::string filler = app + "blank.mp3";
    if (FileUtil::FileExists(wav)) {
        EncodeMp3(wav, target);
        FileUtil::CreateDirectories(playback);
        // The playback copy is taken from the encoded file, so an encoding that left no file adds
        // nothing there.
        if (FileUtil::FileExists(target)) CopyKeeping(target, playback + "/" + mp3Name);
    } else {
        if (FileUtil::FileExists(filler)) CopyKeeping(filler, target);
        FileUtil::CreateDirectories(playback);
        if (FileUtil::FileExists(filler)) CopyKeeping(filler, playback + "/" + mp3Name);
    }

    Record record;
    record.unitId = unitId;
    record.unitType = unitType;
    record.fraction = score;
    record.address = runner.StorageUrlPrefix() + mp3Name;
    record.key = key;
    // The key contains the score, so a lookup by key would miss the row of an earlier attempt with
    // another score and add a second one.
    record.anyKey = true;
    WriteRecord(runner, record);
    runner.SetResultListChanged(1);
    // Score.SaveKaTongScore stores this address in the result row it saves next.
    return record.address;
}

void AddPublishQueries(QueryOperationTable& table) {
    // Only publishes and records the items; no result row is saved, and the request's own score
    // must be present but is not used.
    table["Score.SaveTingLiTaotiRecord"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ListRequest request;
            auto items = ItemList(p);
            // Both the members and the list are checked before publishing starts, so a refused
            // request has touched no file.
            if (!ReadChecked(p, request) || !items) return false;
            int32_t actionType = request.actionType;
            PublishList(r, ListKind::kTingLiTaoti, *items, request, actionType);
            call.Success("");
            return true;
        });
    table["Score.SaveTingShuoTestScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ListRequest request;
            auto items = ItemList(p);
            if (!ReadChecked(p, request) || !items) return false;
            // Optional, unlike the members in ReadChecked: missing, it is 0.
            request.taskId = IntOr0(p, "taskId");
            request.score = CutToOneDecimal(request.score);
            int32_t actionType = request.actionType;
            PublishList(r, ListKind::kTingShuoTest, *items, request, actionType);
            // Has to follow PublishList, since it goes by the action type as reset there. With
            // type 88888, objId 7 and taskId 3, state 99 stores 7; state 0 and one named item
            // reset the type to 0, and 3 is stored.
            const int32_t taskId =
                actionType == 88888 || actionType == 66666 ? request.objId : request.taskId;
            // The request's state only steers the reset in PublishList; the operation is given 0
            // where Score.SaveTingShuoScore passes the state on.
            AnswerStored(call, r.SaveTingShuoTestScore(ToAnsi(request.uuid), taskId, request.unitId,
                                                       request.unitType, actionType, request.score,
                                                       0, request.fileNo));
            return true;
        });
    table["Score.SaveTingShuoScore"] = ParsedRequest(
        kScoreParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            ListRequest request;
            // The UUID is the only member this request insists on; the numbers read below fall
            // back to 0.
            if (!p.GetText("resultUuid", request.uuid)) return false;
            request.unitId = IntOr0(p, "unitId");
            request.unitType = IntOr0(p, "unitType");
            request.actionType = IntOr0(p, "actionType");
            request.score = CutToOneDecimal(NumberOr0(p, "score"));
            request.state = IntOr0(p, "state");
            request.fileNo = IntOr0(p, "fileNo");
            request.taskId = IntOr0(p, "taskId");
            // Without a list there is nothing to publish; the row is still saved.
            auto items = ItemList(p);
            int32_t actionType = request.actionType;
            // One named item is enough to turn the action type into 0 for the row saved below;
            // without a list the page's own type is stored.
            if (items) PublishList(r, ListKind::kTingShuo, *items, request, actionType);
            AnswerStored(call, r.SaveTingShuoScore(ToAnsi(request.uuid), request.taskId,
                                                   request.unitId, request.unitType, actionType,
                                                   request.score, request.state, request.fileNo));
            return true;
        });
}

}  // namespace tav::bridge
