/*
 * Answers questions about contest activities from the current user's database, which each lookup
 * or join call opens anew through the host. HasActivity is a narrower form of HasActivityEx, which
 * also classifies the activity's address by the configured event page prefix. IsUserJoined and
 * SetUserJoined meet only through the text key that JoinActivity builds.
 */
#include "tavurin/runner/activity_records.h"

#include <cstdlib>

#include "common/settings/program_settings.h"
#include "database/stores/activity_store.h"
#include "database/stores/user_flag_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_session.h"

namespace {

// Activity 12, stage 3 gives "joinActivity12,3"; without the comma, activity 1 with stage 23 would
// give the same key. Changing the format would orphan joins already recorded.
std::string JoinActivity(int activityId, int stageId) {
    return "joinActivity" + std::to_string(activityId) + "," + std::to_string(stageId);
}

}  // namespace

std::string ActivityRecords::ActivityEventPagePrefix() {
    // The activity host's root as the server client addresses it: $TAV_ACTIVITY_URL, else
    // "https://" + $TAV_ACTIVITY_HOST + "/". Without either no address is an event page.
    const std::string& url = tav::Settings().activity_url;
    std::string root;
    if (!url.empty()) {
        root = url;
        // A root set with or without its final slash gives the same prefix.
        if (root.back() != '/') root += '/';
    } else if (const std::string& host = tav::Settings().activity_host; !host.empty()) {
        root = "https://" + host + "/";
    }
    // An empty root must not yield the bare path, which would match event pages on any host.
    return root.empty() ? std::string() : root + "tavGate/event/?eventCode=";
}

bool ActivityRecords::IsActivityEventAddress(const std::string& url) {
    // An empty prefix is found in every text: it must match nothing.
    const std::string prefix = ActivityEventPagePrefix();
    return !prefix.empty() && !url.empty() && url.find(prefix) != std::string::npos;
}

bool ActivityRecords::HasActivityEx(int activityId, int stageId, bool& sameCity, bool& isEventPage,
                                    std::string& url) {
    // Cleared before the early returns; url and isEventPage keep the caller's values when the
    // answer is false.
    sameCity = false;
    const std::string cityId = session_.Get(RunnerSession::Text::kUserCityId);
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    // Only the current list is searched, so an activity held in another list counts as absent.
    const auto row = tavstore::ActivityStore(db).FindActivity(tavstore::ActivityList::Current,
                                                              activityId, stageId);
    if (!row) return false;
    url = row->url;
    isEventPage = IsActivityEventAddress(url);
    sameCity = row->cityId == cityId;
    return true;
}

bool ActivityRecords::HasActivity(int activityId, int stageId, bool& sameCity) {
    std::string url;
    bool isEventPage = false;
    return HasActivityEx(activityId, stageId, sameCity, isEventPage, url);
}

bool ActivityRecords::IsUserJoined(int activityId, int stageId) {
    tavstore::UserFlagStore flags(host_.OpenUserDatabase());
    // A count the store can't give is taken as 0, hence as not joined.
    return flags.CountOf(JoinActivity(activityId, stageId)).value_or(0) > 0;
}

bool ActivityRecords::SetUserJoined(int activityId, int stageId) {
    return tavstore::UserFlagStore(host_.OpenUserDatabase())
        .RecordOnce(JoinActivity(activityId, stageId));
}
