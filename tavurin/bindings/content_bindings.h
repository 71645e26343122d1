#pragma once
// Registrations of the content and session binding units (browser process): online check,
// version checks, menu, apply data, points, notices and the paged list syncs. Each creates its
// unit's one delegate, working with the runner it is handed, and inserts it into the router's
// set.
#include <functional>
#include <string>

#include "tavurin/bridge/tav_message_router.h"

class TavRunner;

namespace tavbinding {
// The program's own version check with the server's reply (force-update flag, version text,
// update address, remark); it lives in the program above this library, so the program hands
// it in at registration. An empty function: no check.
using VersionCheck = std::function<void(int forceUpdate, const std::string& version,
                                        const std::string& updateUrl, const std::string& remark)>;
}  // namespace tavbinding

// "JsExt.NetOnline": one ping of the web server, at once or after the page's delay (ms).
namespace binding_netonline {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.GetVersion": the web server's version record; a newer version goes to the check on the UI
// thread.
namespace binding_getversion {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner,
                     tavbinding::VersionCheck check);
}

// "JsExt.CheckVersion": the gateway's version record; a newer version goes to the check.
namespace binding_checkversion {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner,
                     tavbinding::VersionCheck check);
}

// "JsExt.GetIntegrationValue" (action type, relation ids) and "JsExt.GetSpecialTrainList" (book
// id).
namespace binding_integrationvalue {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.NoticeList" and "JsExt.ReadNotice" (message id).
namespace binding_notice {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.GetMenu": the server's menu, the stored one when the server gives none.
namespace binding_getmenu {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.GetApply": the web server's apply data as JSON text.
namespace binding_getapply {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncHistoryTaskList" and "JsExt.SyncCurrentTaskList": the pupil's homework tasks.
namespace binding_synctasklist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.ResultSubmit" (task id): hands in one homework task.
namespace binding_resultsubmit {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncResultList": sends every result, summary, dubbing, exam score and points record
// that waits for the server.
namespace binding_syncresultlist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SendExamMessage" (code, JSON text): one message of the page to the companion.
namespace binding_sendexammessage {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.ShowSysBtn" (show): accepted, answered false.
namespace binding_showsysbtn {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncPartList": the answer-part catalogue.
namespace binding_syncpartlist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncTestList": the tests set for the pupil.
namespace binding_testlist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncTestHistoryList" (past test results) and "JsExt.GetHistoryTestList" (the pages of
// the test history, kept in the runner by page number).
namespace binding_testhistorylist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// The dubbing catalogues and the exam lists.
namespace binding_synccartoonalbumlist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_synccartoonalbumlistdetail {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_mydubbing {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_filmtracklist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.ActivityList", "JsExt.ActivityInfo", "JsExt.ActivityHistoryInfo",
// "JsExt.ActivityStageListEx".
namespace binding_activity {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.SyncBookExerciseList" and "JsExt.SyncBookList".
namespace binding_syncbookexerciselist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_syncbooklist {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}

// "JsExt.CheckGrammarLib", "JsExt.CheckLexiconLib", "JsExt.CheckListenLib".
namespace binding_checkgrammarlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_checklexiconlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
namespace binding_checklistenlib {
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);
}
