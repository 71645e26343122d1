// The program's router registrations: every process message of the content bindings is taken
// by exactly one delegate, in both its plain and its "#id" form; a name that only begins like
// one is taken by none. The work the messages start is never run here (the file thread is not
// pumped).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_services.h"
#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;

// Overrides nothing, so every callback keeps the base class's behaviour. It can be created only
// while BrowserClient has no pure virtual method.
class NullClient : public BrowserClient {};

// The delegates are made with a runner over a fresh program folder whose local engine counts as
// up, so that a request of no shape is answered without starting an engine.
class MessageRegistrationTest : public tavtest::TavHomeTest {
  protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own runner and
    // an empty delegate set. The base class is constructed first, which is why home() can already
    // be used here.
    MessageRegistrationTest() {
        runner_.SetAppDir(home().dir());
        runner_.SetLocalEngineReady(true);
        // Fills delegates_. It comes last so that the delegates are handed a runner whose folder
        // and engine state are already set.
        tavclient::RegisterMessageDelegates(delegates_, runner_);
    }
    // Declared before delegates_ and therefore destroyed after them, so a delegate that kept a
    // reference to the runner would not outlive it. Keep this order.
    TavRunner runner_;
    TavMessageRouter::DelegateSet delegates_;
};

// Offers each spelling of each name to the whole delegate set and counts how many accept it. A
// missing registration shows as 0 and a doubled one as 2, where a plain yes or no would hide the
// second case.
TEST_F(MessageRegistrationTest, EveryContentMessageHasExactlyOneDelegate) {
    FakePlatform fake;
    // The handlers take a browser and its main frame as arguments. The platform object is declared
    // first, so it is destroyed after this local handle.
    auto browser =
        fake.CreateBrowser(std::make_shared<NullClient>(), "http://webapps/web/index.html");
    const TavMessageRouter::DelegateSet& delegates = delegates_;
    // Kept by hand: a newly registered message is checked only once its name is added here.
    const std::vector<std::string> names = {"JsExt.NetOnline",
                                            "JsExt.CheckVersion",
                                            "JsExt.GetVersion",
                                            "JsExt.GetMenu",
                                            "JsExt.GetApply",
                                            "JsExt.GetIntegrationValue",
                                            "JsExt.GetSpecialTrainList",
                                            "JsExt.NoticeList",
                                            "JsExt.ReadNotice",
                                            "JsExt.SyncCurrentTaskList",
                                            "JsExt.SyncHistoryTaskList",
                                            "JsExt.SyncResultList",
                                            "JsExt.ResultSubmit",
                                            "JsExt.SendExamMessage",
                                            "JsExt.ShowSysBtn",
                                            "JsExt.ActivityList",
                                            "JsExt.ActivityInfo",
                                            "JsExt.ActivityHistoryInfo",
                                            "JsExt.ActivityStageListEx",
                                            "JsExt.SyncBookExerciseList",
                                            "JsExt.SyncBookList",
                                            "JsExt.CheckGrammarLib",
                                            "JsExt.CheckLexiconLib",
                                            "JsExt.CheckListenLib",
                                            "JsExt.SyncCartoonAlbumList",
                                            "JsExt.SyncCartoonAlbumListDetail",
                                            "JsExt.SyncFilmMyLoadList",
                                            "JsExt.GetMyCartoonDubResult",
                                            "JsExt.SyncFilmTrackList",
                                            "JsExt.SyncNewFilmTrackList",
                                            "JsExt.SyncGetCategoryList",
                                            "JsExt.SyncGetPaperList",
                                            "JsExt.SyncPartList",
                                            "JsExt.SyncTestList",
                                            "JsExt.SyncTestHistoryList",
                                            "JsExt.GetHistoryTestList"};
    for (const std::string& base : names) {
        // For "JsExt.GetMenu" this gives "JsExt.GetMenu", "JsExt.GetMenu#cb-1" and
        // "JsExt.GetMenuX". The last one fails the test if a delegate compares only the beginning
        // of a name.
        for (const std::string& name : {base, base + "#cb-1", base + "X"}) {
            int takers = 0;
            // Goes on after a delegate has accepted, or a second taker would go unnoticed. Each
            // delegate gets a newly made message, so none sees what an earlier one did to it.
            for (const auto& delegate : delegates) {
                // Arguments of no shape: nothing is fetched, nothing queued runs.
                auto message = ProcessMessage::Create(name);
                takers += delegate->OnProcessMessageReceived(browser, browser->main_frame(),
                                                             ProcessId::kRenderer, message)
                              ? 1
                              : 0;
            }
            EXPECT_EQ(takers, name == base + "X" ? 0 : 1) << name;
        }
    }
}

// Uses the same full delegate set as the test above, so a delegate registered for another group of
// messages that also took one of these names would raise the count to 2.
TEST_F(MessageRegistrationTest, EveryCloudEvaluationMessageHasExactlyOneDelegate) {
    FakePlatform fake;
    auto browser =
        fake.CreateBrowser(std::make_shared<NullClient>(), "http://webapps/web/index.html");
    const TavMessageRouter::DelegateSet& delegates = delegates_;
    // The literals are copied into a std::string because the suffixes below are added with +,
    // which does not join two literals. Some names begin with others:
    // "JsExt.StSpeechEvalPlusActivityABC" also starts with "JsExt.StSpeechEvalPlus" and
    // "JsExt.StSpeechEval", so matching must use the whole name before "#".
    for (const std::string base :
         {"JsExt.StSaveAudio", "JsExt.StSpeechEval", "JsExt.StSpeechEvalPlus",
          "JsExt.StTaotiSpeechEvalPlus", "JsExt.StSpeechEvalActivity",
          "JsExt.StSpeechEvalPlusActivity", "JsExt.StSpeechEvalPlusActivityABC",
          "JsExt.StSpeechEvalPartAbc", "JsExt.StSpeechEvalListenTest", "JsExt.StSpeechEvalCustom",
          "JsExt.StNewSpeechEvalPartAbc", "JsExt.StCartoonSpeechEval"}) {
        for (const std::string& name : {base, base + "#cb-1", base + "X"}) {
            int takers = 0;
            for (const auto& delegate : delegates)
                takers += delegate->OnProcessMessageReceived(browser, browser->main_frame(),
                                                             ProcessId::kRenderer,
                                                             ProcessMessage::Create(name))
                              ? 1
                              : 0;
            // "JsExt.StSaveAudio#cb-1" must count 1 and "JsExt.StSaveAudioX" 0. EXPECT lets the
            // loop continue after a mismatch, so one run reports every wrong name.
            EXPECT_EQ(takers, name == base + "X" ? 0 : 1) << name;
        }
    }
}

}  // namespace
