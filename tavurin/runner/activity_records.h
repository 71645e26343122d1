#pragma once
// ActivityRecords: the contest activities the current user's database lists (ActivityStore)
// and the stages the pupil joined (items of tav_initializeInfo), with the test whether an
// activity's address is an event page. The databases come from the host, the pupil's city from
// the session; nothing is kept between calls.
//
// Threads: any thread; no lock of its own (each call opens its store over the host's per-user
// database). Answers are false when the database is closed (always so in the renderer).
#include <string>

class HttpClientHost;
class RunnerSession;

class ActivityRecords {
  public:
    ActivityRecords(HttpClientHost& host, const RunnerSession& session)
        : host_(host), session_(session) {}
    ActivityRecords(const ActivityRecords&) = delete;
    ActivityRecords& operator=(const ActivityRecords&) = delete;

    // The prefix of activity event pages (<activity root>tavGate/event/?eventCode=), the root
    // being $TAV_ACTIVITY_URL or else https://$TAV_ACTIVITY_HOST/; empty when neither is set.
    static std::string ActivityEventPagePrefix();
    // Whether an activity address holds the event page prefix; never without a prefix.
    static bool IsActivityEventAddress(const std::string& url);

    // Whether the current activity list has the stage; then `url` is its address,
    // `isEventPage` whether that is an event page and `sameCity` whether the activity is of
    // the pupil's city. `sameCity` is false whenever the answer is false.
    bool HasActivityEx(int activityId, int stageId, bool& sameCity, bool& isEventPage,
                       std::string& url);
    bool HasActivity(int activityId, int stageId, bool& sameCity);

    // Whether the pupil joined the stage; SetUserJoined records it once.
    bool IsUserJoined(int activityId, int stageId);
    bool SetUserJoined(int activityId, int stageId);

  private:
    HttpClientHost& host_;
    const RunnerSession& session_;
};
