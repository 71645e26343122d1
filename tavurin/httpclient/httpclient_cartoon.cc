// Dubbing catalogue and dubbing result requests.
#include "tavurin/httpclient/httpclient_cartoon.h"

#include <cstdlib>
#include <map>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// Builds the requests for the dubbing catalogue and the pupil's dubbing results, and turns their
// JSON replies into rows for the DubbingStore. Each class is used in the same order: setParams,
// then getUrl, then, once the reply is there, isSuccess and the readers. The list readers go
// through DataList and give nullopt when the reply failed or holds no list, and the save methods
// stop at that point, before the store is touched. Some readers also use the request's own
// parameters, so these must not change between sending and reading.
constexpr const char* kCartoonPath = "tavGate/api/data/cartoon/";

// Gives only the signature part of a query; callers append "&" and their own fields. The signature
// is worked out anew from the given timestamp on each call.
std::string SignedQuery(const std::string& timestamp) {
    FormText form;
    AddQueryOrder(form, CurrentSignature(timestamp));
    return form.str();
}

// Text meant for store rows goes through this conversion. Values handed straight back to a caller,
// such as getVideoUrl, use GetString without it.
std::string Utf8(const JsonValue& entry, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(entry, name));
}

// The values of one film entry (an entry that is no object gives a film 0 of defaults).
tavstore::FilmTrackRow TrackOf(const JsonValue& e) {
    // Album, voice type and film type are not read from the entry. They belong to the request that
    // fetched the list, so the callers fill them in afterwards.
    tavstore::FilmTrackRow f;
    f.unitId = GetInt64(e, "id", 0);
    // Fixed for each film row, whatever the entry holds.
    f.unitType = 131;
    f.gradeId = GetInt64(e, "gradeId");
    f.priority = GetInt64(e, "priority");
    f.difficulty = GetInt64(e, "difficulty");
    f.name = Utf8(e, "name");
    f.video = Utf8(e, "video");
    f.bgMusic = Utf8(e, "bgMusic");
    f.previewImg = Utf8(e, "previewImg");
    f.content = Utf8(e, "content");
    f.datFile = Utf8(e, "datFile");
    f.zipUrl = Utf8(e, "zipUrl");
    f.enable = GetInt64(e, "enable");
    f.isDel = GetInt64(e, "isDel");
    f.isNew = GetInt64(e, "isNew");
    return f;
}

// Null means that data is no object or dataList no array; an empty array is returned as a list.
// The pointer leads into the parsed reply, so it must not be kept longer than that document.
const JsonValue* DataList(const rapidjson::Document& doc) {
    const JsonValue* data = Member(doc, "data");
    if (!data || !data->IsObject()) return nullptr;
    const JsonValue* list = Member(*data, "dataList");
    return list && list->IsArray() ? list : nullptr;
}

}  // namespace

httpclient_getCartoonAlbumList::httpclient_getCartoonAlbumList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getCartoonAlbumList::setParams(const std::string& timestamp,
                                               const std::string& page) {
    timestamp_ = timestamp;
    page_ = page;
}

std::string httpclient_getCartoonAlbumList::getUrl() {
    return baseUrl_ + kCartoonPath + "getCartoonAlbumList?" + SignedQuery(timestamp_) + "&" +
           FormText().add("page", page_).str();
}

bool httpclient_getCartoonAlbumList::isSuccess() { return IsCode(replyJson(), 0); }

// Gives -1 when the reply does not report code 0, so callers must handle a negative count before
// using it as a loop limit.
int httpclient_getCartoonAlbumList::getTotalPage() {
    return isSuccess() ? TotalPageOf(replyJson()) : -1;
}

// An empty dataList gives an empty vector and not nullopt. saveAlbumList needs this difference: an
// empty list is still handed to the store, a failed reply is not.
std::optional<std::vector<tavstore::AlbumRow>> httpclient_getCartoonAlbumList::albums() {
    const JsonValue* list = isSuccess() ? DataList(replyJson()) : nullptr;
    if (!list) return std::nullopt;
    std::vector<tavstore::AlbumRow> rows;
    // No entry is skipped here; one without an id becomes a row with unitId 0.
    for (const JsonValue& e : list->GetArray()) {
        tavstore::AlbumRow a;
        a.unitId = GetInt64(e, "id", 0);
        a.unitName = Utf8(e, "name");
        a.previewImg = Utf8(e, "previewImg");
        a.createTime = GetInt64(e, "createTime");
        a.cartoonIds = Utf8(e, "cartoonIds");
        a.enable = GetInt64(e, "enable");
        a.isDelete = GetInt64(e, "isDelete");
        a.priority = GetInt64(e, "priority");
        a.cartoonCount = GetInt64(e, "cartoonCount");
        rows.push_back(std::move(a));
    }
    return rows;
}

// The test of rows comes before the store call, so a failed reply with clearFirst set never leads
// to SaveAlbums and the stored albums are left alone.
bool httpclient_getCartoonAlbumList::saveAlbumList(bool clearFirst) {
    const auto rows = albums();
    return rows && tavstore::DubbingStore(UserDatabase()).SaveAlbums(*rows, clearFirst);
}

httpclient_getCartoonListByAlbumId::httpclient_getCartoonListByAlbumId(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getCartoonListByAlbumId::setParams(const std::string& timestamp,
                                                   const std::string& albumId) {
    timestamp_ = timestamp;
    albumId_ = albumId;
}

std::string httpclient_getCartoonListByAlbumId::getUrl() {
    return baseUrl_ + kCartoonPath + "getCartoonListByAlbumId?" + SignedQuery(timestamp_) + "&" +
           FormText().add("albumId", albumId_).str();
}

bool httpclient_getCartoonListByAlbumId::isSuccess() { return IsCode(replyJson(), 0); }

std::optional<std::vector<tavstore::FilmTrackRow>>
httpclient_getCartoonListByAlbumId::filmTracks() {
    const JsonValue* list = isSuccess() ? DataList(replyJson()) : nullptr;
    if (!list) return std::nullopt;
    // The album is taken from the request, not from the reply. If setParams were called with
    // another album before the reply is read, the films would be filed under the wrong one.
    const int64_t album = StringUtil::ToInt64(albumId_);
    std::vector<tavstore::FilmTrackRow> rows;
    for (const JsonValue& e : list->GetArray()) {
        rows.push_back(TrackOf(e));
        rows.back().albumUnitId = album;
    }
    return rows;
}

bool httpclient_getCartoonListByAlbumId::saveFilmTracks(bool /*flag*/) {
    const auto rows = filmTracks();
    return rows && tavstore::DubbingStore(UserDatabase()).SaveFilmTracks(*rows, false);
}

httpclient_getCartoonList::httpclient_getCartoonList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

// Also empties the three filters, so an instance that was used with filters before goes back to
// asking for the unfiltered list.
void httpclient_getCartoonList::setParams(const std::string& timestamp, const std::string& page) {
    setParams(timestamp, page, "", "", "");
}

void httpclient_getCartoonList::setParams(const std::string& timestamp, const std::string& page,
                                          const std::string& difficulty,
                                          const std::string& voiceType,
                                          const std::string& filmType) {
    timestamp_ = timestamp;
    page_ = page;
    difficulty_ = difficulty;
    voiceType_ = voiceType;
    filmType_ = filmType;
}

std::string httpclient_getCartoonList::getUrl() {
    // The query is put together here and not by SignedQuery because the filters stand between the
    // token and the device fields.
    const Signature s = CurrentSignature(timestamp_);
    FormText form;
    form.add("tavAccessToken", s.token);
    // Without filters only an empty difficulty is sent. As soon as one filter is set, all three
    // names are sent, even those whose value ends up empty.
    if (difficulty_.empty() && voiceType_.empty() && filmType_.empty()) {
        form.add("difficulty", "");
    } else {
        // Zero is kept for difficulty and voice type but counts as no filter for film type, hence
        // the different third test. For example "-1", "0" and "0" become "", "0" and "". Empty
        // text reads as 0 in atoi and simply stays empty.
        if (std::atoi(difficulty_.c_str()) < 0) difficulty_.clear();
        if (std::atoi(voiceType_.c_str()) < 0) voiceType_.clear();
        if (std::atoi(filmType_.c_str()) <= 0) filmType_.clear();
        form.add("difficulty", difficulty_).add("voiceType", voiceType_).add("filmType", filmType_);
    }
    AddDeviceAndStamp(form, s).add("sign", s.sign).add("page", page_).add("pageSize", 1000);
    return baseUrl_ + kCartoonPath + "getCartoonList?" + form.str();
}

bool httpclient_getCartoonList::isSuccess() { return IsCode(replyJson(), 0); }
bool httpclient_getCartoonList::isResultTrue() { return IsResultTrue(replyJson()); }
int httpclient_getCartoonList::getTotalPage() {
    return isSuccess() ? TotalPageOf(replyJson()) : -1;
}

// Depends on isResultTrue and not on isSuccess, unlike the page count and the film list, so
// success of one does not stand for the other.
std::string httpclient_getCartoonList::getTimestamp() {
    return isResultTrue() ? GetString(replyJson(), "timestamp") : std::string();
}

// The flag is ignored: a list fetched by type is saved without clearing first, and its films are
// marked with the requested types.
bool httpclient_getCartoonList::saveFilmTracksByType(bool /*flag*/) {
    return saveTracks(false, true);
}

bool httpclient_getCartoonList::saveFilmTracks(bool clearFirst) {
    return saveTracks(clearFirst, false);
}

// With byType the types come from the filter texts as getUrl left them, so getUrl should have run
// first. A film type of "-1" is blanked there and gives 0 here; without that call it would give
// -1. Without byType the two fields keep the row's own defaults.
std::optional<std::vector<tavstore::FilmTrackRow>> httpclient_getCartoonList::filmTracks(
    bool byType) {
    const JsonValue* list = isSuccess() ? DataList(replyJson()) : nullptr;
    if (!list) return std::nullopt;
    const int voice = std::atoi(voiceType_.c_str());
    const int film = std::atoi(filmType_.c_str());
    std::vector<tavstore::FilmTrackRow> rows;
    for (const JsonValue& e : list->GetArray()) {
        rows.push_back(TrackOf(e));
        if (byType) {
            rows.back().voiceType = voice;
            rows.back().filmType = film;
        }
    }
    return rows;
}

bool httpclient_getCartoonList::saveTracks(bool clearFirst, bool byType) {
    const auto rows = filmTracks(byType);
    return rows && tavstore::DubbingStore(UserDatabase()).SaveFilmTracks(*rows, clearFirst);
}

httpclient_getCartoonParams::httpclient_getCartoonParams(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getCartoonParams::setParams(const std::string& timestamp, const std::string& text) {
    timestamp_ = timestamp;
    text_ = text;
}

std::string httpclient_getCartoonParams::getUrl() {
    return baseUrl_ + kCartoonPath + "getCartoonParams?" + SignedQuery(timestamp_);
}

bool httpclient_getCartoonParams::isSuccess() { return IsCode(replyJson(), 0); }

bool httpclient_getCartoonParams::getParams() {
    // Reset before the checks, so after a failed reply filters() is empty and does not show values
    // from an earlier one.
    filters_ = CartoonFilters{};
    const JsonValue* data = Member(replyJson(), "data");
    if (!HttpClientHost::Get() || !isSuccess() || !data || !data->IsObject()) return false;
    // A missing list leaves its map empty and does not stop the other two. The maps are keyed by
    // value, and emplace keeps the first name when a value occurs twice: "1"/"A" followed by
    // "1"/"B" leaves "A".
    auto merge = [&](const char* name, std::map<std::string, std::string>& into) {
        const JsonValue* list = Member(*data, name);
        if (!list || !list->IsArray()) return;
        for (const JsonValue& item : list->GetArray())
            into.emplace(GetString(item, "value"), GetString(item, "name"));
    };
    merge("voiceType", filters_.voiceTypes);
    merge("filmType", filters_.filmTypes);
    merge("difficulty", filters_.difficulties);
    return false;  // the callers never used the result; filters() is the outcome
}

httpclient_getCartoonDubRoles::httpclient_getCartoonDubRoles(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getCartoonDubRoles::setParams(const std::string& timestamp, int id) {
    timestamp_ = timestamp;
    id_ = id;
}

std::string httpclient_getCartoonDubRoles::getUrl() {
    return baseUrl_ + kCartoonPath + "getCartoonDubRoles";
}

std::string httpclient_getCartoonDubRoles::getPostData() {
    FormText form;
    // This fixed field goes ahead of the signature fields and brings its own "&"; the id is added
    // after them.
    form.raw("trainningMode=activity&");
    AddSignFirstOrder(form, CurrentSignature(timestamp_));
    return form.add("id", id_).str();
}

bool httpclient_getCartoonDubRoles::isSuccess() { return IsCode(replyJson(), 0); }

// Empty without a code-0 reply, so an error reply's data is not taken for roles.
std::string httpclient_getCartoonDubRoles::getData() {
    return isSuccess() ? GetString(replyJson(), "data") : std::string();
}

httpclient_getMyCartoonDubResultList::httpclient_getMyCartoonDubResultList(
    const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getMyCartoonDubResultList::setParams(const std::string& timestamp,
                                                     const std::string& page,
                                                     const std::string& paramData) {
    timestamp_ = timestamp;
    page_ = page;
    paramData_ = paramData;
}

// Switches the request to a single result: a non-empty resultId_ makes getUrl send resultUUID in
// place of page and paramData. setParams does not empty it again, so a page request after this
// needs a new instance.
void httpclient_getMyCartoonDubResultList::setResultQuery(const std::string& timestamp,
                                                          const std::string& resultId) {
    timestamp_ = timestamp;
    resultId_ = resultId;
}

std::string httpclient_getMyCartoonDubResultList::getUrl() {
    FormText own;
    if (resultId_.empty())
        own.add("page", page_).add("paramData", paramData_);
    else
        own.add("resultUUID", resultId_);
    return baseUrl_ + kCartoonPath + "getMyCartoonDubResultList?" + SignedQuery(timestamp_) + "&" +
           own.str();
}

bool httpclient_getMyCartoonDubResultList::isSuccess() { return IsCode(replyJson(), 0); }
int httpclient_getMyCartoonDubResultList::getTotalPage() {
    return isSuccess() ? TotalPageOf(replyJson()) : -1;
}

// Exactly one entry is required, since with several it would be unclear which result is meant.
// With none or several, getVideoUrl gives "" and getScore 0. The pointer leads into the parsed
// reply.
const rapidjson::Value* httpclient_getMyCartoonDubResultList::onlyEntry() {
    const JsonValue* list = isSuccess() ? DataList(replyJson()) : nullptr;
    return list && list->Size() == 1 ? &(*list)[0] : nullptr;
}

std::string httpclient_getMyCartoonDubResultList::getVideoUrl() {
    const JsonValue* entry = onlyEntry();
    return entry ? GetString(*entry, "videoUrl") : std::string();
}

// A result of 0 can be a real score or the lack of a single entry; getVideoUrl or isSuccess can
// help to tell them apart.
double httpclient_getMyCartoonDubResultList::getScore() {
    const JsonValue* entry = onlyEntry();
    return entry ? GetNumber(*entry, "score") : 0.0;
}

std::optional<std::vector<tavstore::MyDubResultRow>>
httpclient_getMyCartoonDubResultList::myDubResults() {
    const JsonValue* list = isSuccess() ? DataList(replyJson()) : nullptr;
    if (!list) return std::nullopt;
    // Stands in for a missing cartoon member, so that title, preview and zip address are read the
    // same way for each entry and the result itself is still kept.
    static const JsonValue kNone(rapidjson::kObjectType);
    std::vector<tavstore::MyDubResultRow> rows;
    for (const JsonValue& e : list->GetArray()) {
        tavstore::MyDubResultRow d;
        d.resultId = GetInt64(e, "id", 0);
        d.userId = GetInt64(e, "userId");
        d.cartoonId = GetInt64(e, "cartoonId");
        d.score = static_cast<float>(GetNumber(e, "score"));
        d.createTime = GetInt64(e, "createTime");
        d.videoUrl = Utf8(e, "videoUrl");
        d.resultUUID = Utf8(e, "resultUUID");
        d.paramData = Utf8(e, "paramData");
        d.eventData = Utf8(e, "eventData");
        const JsonValue* cartoon = Member(e, "cartoon");
        const JsonValue& c = cartoon ? *cartoon : kNone;
        d.cartoonTitle = Utf8(c, "name");
        d.previewImg = Utf8(c, "previewImg");
        d.zipUrl = Utf8(c, "zipUrl");
        rows.push_back(std::move(d));
    }
    return rows;
}

bool httpclient_getMyCartoonDubResultList::saveMyDubResults(bool clearFirst) {
    const auto rows = myDubResults();
    return rows && tavstore::DubbingStore(UserDatabase()).SaveMyDubResults(*rows, clearFirst);
}

httpclient_saveMyCartoonDubResult::httpclient_saveMyCartoonDubResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_saveMyCartoonDubResult::setParams(int cartoonId, const std::string& resultId,
                                                  int kind, const std::string& publicName,
                                                  float score, const std::string& timeText,
                                                  const std::string& videoUrl,
                                                  const std::string& paramData) {
    cartoonId_ = cartoonId;
    resultId_ = resultId;
    kind_ = kind;
    publicName_ = publicName;
    score_ = score;
    timeText_ = timeText;
    videoUrl_ = videoUrl;
    paramData_ = paramData;
}

// The kind decides where the address comes from and how paramData is sent. The signature uses the
// time of this call, so two calls can give different addresses for the same parameters.
std::string httpclient_saveMyCartoonDubResult::getUrl() {
    const Signature s = CurrentSignature(CurrentTimeText());
    const std::string path = std::string(kCartoonPath) + "saveMyCartoonDubResult";
    std::string prefix;
    bool withParam = true;
    switch (kind_) {
        case 99:
            prefix = baseUrl_ + path + "?";
            break;
        // Homework uses the same service as kind 99, but paramData is held back here and added at
        // the end with a prefix: "12" is sent as "task@12".
        case 96:
            prefix = baseUrl_ + path + "?";
            withParam = false;
            break;
        // The base address is a full service address to which more fields are added, so neither
        // the path nor a "?" is appended.
        case 98:
            prefix = baseUrl_ + "&";
            break;
        // Here paramData is the encrypted address itself. It is decrypted to form the start of the
        // result and therefore not sent as a field as well.
        case 97:
            prefix = DesCipher::DecryptFromHex(paramData_) + "&";
            withParam = false;
            break;
        // An unknown kind gives an empty address, which callers can use to see that there is
        // nothing to send. A new kind needs its own case here.
        default:
            return "";
    }
    FormText form;
    form.add("tavAccessToken", s.token).add("score", StreamNumber(score_));
    if (withParam) form.add("paramData", paramData_);
    form.add("cartoonId", cartoonId_).add("resultUUID", resultId_).add("videoUrl", videoUrl_);
    AddDeviceAndStamp(form, s).add("sign", s.sign);
    if (kind_ == 96) form.add("paramData", "task@" + paramData_);
    return prefix + form.str();
}

bool httpclient_saveMyCartoonDubResult::isSuccess() { return IsCode(replyJson(), 0); }

// Reads data without testing the code, unlike getData of the roles request, so check isSuccess
// first where only a successful report counts.
std::string httpclient_saveMyCartoonDubResult::getData() { return GetString(replyJson(), "data"); }
