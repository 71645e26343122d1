#pragma once
// UserItems: what the current user's database keeps of the pupil beside the results: the
// one-time facts of tav_initializeInfo (tips shown, tests taken; UserFlagStore), the menu text
// and the special-training counters (UserItemStore), the open and overdue task counts, the
// daily score and the teacher's task remarks. The databases, the current user and the clock
// come from the host; nothing is kept between calls.
//
// Threads: any thread; no lock of its own (each call opens its store over the host's per-user
// database). Answers are the failure values when the database is closed (always so in the
// renderer process, and while nobody is logged in).
#include <string>

class HttpClientHost;

class UserItems {
  public:
    explicit UserItems(HttpClientHost& host) : host_(host) {}
    UserItems(const UserItems&) = delete;
    UserItems& operator=(const UserItems&) = delete;

    // Each fact is an item (initValue "true"); the Is* tip and icon readers answer true while
    // the item is absent (show it), IsShowTestingJump while it is present. Already* record the
    // fact (the *Once forms and the prize icon only once).
    bool AlreadyShowAnswerTips();
    bool IsShowListentestTips();
    bool AlreadyShowListentestTips();
    bool IsShowTestHistoryTips();
    bool AlreadyShowTestHistoryTips();
    bool IsShowTestVoiceTips();
    bool AlreadyShowTestVoiceTips();
    bool AlreadyShowQytkOperationTip();
    bool AlreadyOnceExitTest(int testId, int paperId);
    bool IsShowTestingJump(int testId);
    bool AlreadyTestingOnce(int testId);
    bool IsShowPrizeNewIcon();
    bool AlreadyShowPrizeNewIcon();

    // The stored menu text; false when none is stored.
    bool GetMenuString(std::string& menu);
    void SetMenuString(const std::string& menu);
    // Adds `count` to the unit's special-training counter and answers the new total (`count`
    // when it cannot be stored).
    int AddTrainSpecial(int unitId, int count);

    // Unsubmitted tasks whose end time is now or later (open) or before now (overdue); a task
    // without a readable end time is neither. The single counts answer -1 while nobody is
    // logged in; GetTaskListNums false (both 0) then or when the tasks cannot be read.
    int GetTaskListNum();
    int GetTaskHistoryListNum();
    bool GetTaskListNums(int& openCount, int& overdueCount);
    // Number and average of the scores of the day (yyyyMMdd) outside tasks, leaving out the
    // recordings of kinds 91 to 93; false (0, 0) when the results cannot be read.
    bool GetDailyScore(int& count, double& average, const std::string& day);
    // The teacher's remark of a task (system code page); "" when none.
    std::string GetTaskRemark(int taskId);

  private:
    int CountOpenTasks(bool overdue);

    HttpClientHost& host_;
};
