// The server's replies as the request classes judge, read and store them (JSON replies of
// the API, XML files of the resource host). The first byte picks the request class, the
// rest is the reply body; every reply is taken as one that arrived with status 200 (XML
// files: 200 or 404, from the second byte's lowest bit). The savers write into the databases
// of a runner over a private program folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/httpclient/httpclient_answers.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_config.h"
#include "tavurin/httpclient/httpclient_examresult.h"
#include "tavurin/httpclient/httpclient_itembank.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/httpclient/httpclient_login.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tavurin/httpclient/httpclient_wordex.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Requests are built on this loopback address, but nothing in the cases sends one: the reply is
// put straight into the object by Fed.
const std::string kBase = "http://127.0.0.1:9/";

// The folder is declared before the runner, so it is built first and destroyed last, and the
// runner never outlives the folder object its paths point into. Keep the two in this order.
struct Setup {
    tavfuzz::TempFolder folder;
    TavRunner runner;
    Setup() {
        ::setenv("TAV_RUNTIME_DIR", (folder.path()).c_str(), 1);
        ::setenv("TAV_CONFIG_DIR", (folder.path()).c_str(), 1);
        // Creates "app" along with its subfolder, so the program folder handed to the runner on
        // the next line already exists.
        std::filesystem::create_directories(folder.path() + "/app/unit_zip_dl");
        runner.SetAppDir(folder.path() + "/app/");
        runner.SetServerBaseUrl(kBase);
        runner.SetWebBaseUrl(kBase);
        runner.SetTavAccessToken("TOKEN-1");
        runner.SetLoginUuid("11111111-2222-3333-4444-555555555555");
        runner.CloseUserDatabase(42);
    }
};

// Hands the reply to the request and returns that same object, so a check can be chained onto the
// call while the caller goes on using the request by name. The body is taken by value: one case
// can feed the same text to several requests, each getting its own copy. Cases that leave out the
// status get 200.
template <typename Request>
Request& Fed(Request& request, std::string body, long status = 200) {
    request.setReplyForTesting(std::move(body), status);
    return request;
}

using Case = std::function<void(std::string body, long status)>;

// The position in this table is what the input's first byte selects, modulo the number of entries.
// Adding, removing or moving an entry therefore changes which case a stored input reaches. The
// table is built on the first call and shared by later ones.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        [](std::string body, long) {
            // The pattern of most cases: a fresh request takes the body, its own check judges it,
            // and the saver runs only on a reply that the check accepted.
            httpclient_getCurrentActivity r(kBase);
            if (Fed(r, body).isSuccess()) r.saveActivityList(true);
        },
        [](std::string body, long) {
            httpclient_getActivityListStage r(kBase);
            r.setStageIds("1,2", true);
            if (Fed(r, body).parseReply()) r.saveStageInfo(true);
        },
        [](std::string body, long) {
            httpclient_getStageDetail r(kBase);
            (void)Fed(r, body).isSuccessTrue();
            // A second class judges the same body on its own; the first verdict does not gate it.
            httpclient_event e(kBase);
            (void)Fed(e, body).isSuccessTrue();
        },
        [](std::string body, long) {
            httpclient_getQuestionExerciseHistory r(kBase);
            std::string ids, answers;
            if (Fed(r, body).isSuccess()) (void)r.getUserAnswers(ids, answers);
            // The answers are read only from an accepted reply, while the reply text is fetched
            // after a refused one too.
            httpclient_getResultList l(kBase);
            if (Fed(l, body).isSuccess()) (void)l.getUserAnswers();
            (void)l.getReplyText();
        },
        [](std::string body, long) {
            httpclient_getBookList r(kBase);
            (void)Fed(r, body).isSuccess();
            httpclient_getLessonList l(kBase);
            (void)Fed(l, body).isSuccess();
            httpclient_getLessonPartList p(kBase);
            (void)Fed(p, body).isSuccess();
        },
        [](std::string body, long) {
            httpclient_getExamQuestionExistBook r(kBase);
            if (Fed(r, body).parseReply()) r.saveBookExercise(true);
        },
        [](std::string body, long) {
            httpclient_getCartoonAlbumList r(kBase);
            if (Fed(r, body).isSuccess()) {
                (void)r.getTotalPage();
                r.saveAlbumList(true);
            }
        },
        [](std::string body, long) {
            httpclient_getCartoonListByAlbumId r(kBase);
            if (Fed(r, body).isSuccess()) r.saveFilmTracks(true);
        },
        [](std::string body, long) {
            httpclient_getCartoonList r(kBase);
            // The returned reference can be dropped because r itself now holds the reply, and the
            // calls below go on using it.
            Fed(r, body);
            (void)r.isResultTrue();
            if (r.isSuccess()) {
                (void)r.getTotalPage();
                (void)r.getTimestamp();
                // Both savers work from the one reply, so the second runs on whatever the first
                // has left in the request and in the databases.
                r.saveFilmTracksByType(true);
                r.saveFilmTracks(true);
            }
        },
        [](std::string body, long) {
            httpclient_getCartoonParams r(kBase);
            if (Fed(r, body).isSuccess()) {
                // The parameters are read out before filters() is asked for, and the result is
                // merged into the runner rather than kept in r.
                r.getParams();
                TavRunner::Get()->MergeCartoonFilters(r.filters());
            }
            httpclient_getCartoonDubRoles d(kBase);
            if (Fed(d, body).isSuccess()) (void)d.getData();
        },
        [](std::string body, long) {
            httpclient_getMyCartoonDubResultList r(kBase);
            if (Fed(r, body).isSuccess()) {
                (void)r.getTotalPage();
                (void)r.getVideoUrl();
                (void)r.getScore();
                r.saveMyDubResults(true);
            }
            httpclient_saveMyCartoonDubResult s(kBase);
            if (Fed(s, body).isSuccess()) (void)s.getData();
        },
        [](std::string body, long) {
            httpclient_getConfig r(kBase);
            (void)Fed(r, body).parseReply();
            httpclient_getKeyWord k(kBase);
            // The short-circuit keeps the order: keywords are extracted only from an accepted
            // reply, and the runner gets the list only if the extraction reported success.
            if (Fed(k, body).isDataResultTrue() && k.getKeyWords())
                TavRunner::Get()->ApplyKeyWordList(k.keyWords());
        },
        [](std::string body, long) {
            httpclient_getPCMenu r(kBase);
            std::string menu;
            // The menu string reaches the runner only when both parsing and saving succeeded;
            // otherwise the runner's menu is left alone here.
            if (Fed(r, body).parseReply() && r.saveMenu(menu))
                TavRunner::Get()->SetMenuString(menu);
            httpclient_getApply a(kBase);
            if (Fed(a, body).isDataResultTrue()) (void)a.getData();
        },
        [](std::string body, long) {
            std::string remark, url, u1, u2;
            int forced = 0;
            httpclient_getVersionPc p(kBase);
            if (Fed(p, body).isDataResultTrue()) (void)p.getVersionInfo(remark, url, forced);
        },
        [](std::string body, long) {
            httpclient_getTestList r(kBase);
            // The page count and timestamp are read before the reply is judged, so these getters
            // also meet bodies that are refused afterwards, including ones that are not JSON at
            // all.
            Fed(r, body);
            (void)r.getTotalPage();
            (void)r.getTimestamp();
            if (r.isResultTrue()) r.saveTestList();
            httpclient_getPaperResultList p(kBase);
            if (Fed(p, body).isResultTrue()) p.saveEvaluationScores();
        },
        [](std::string body, long status) {
            // This case passes the status on, so parseReply also has to judge bodies that came
            // with a 404.
            httpclient_getListenLibCatalog r(kBase);
            if (Fed(r, body, status).parseReply()) r.saveLibCatalog(status & 1);
        },
        [](std::string body, long status) {
            httpclient_getGrammarLibItems r(kBase);
            r.setParams(3, "items3.xml");
            if (Fed(r, body, status).parseReply()) r.saveLibItems(status & 1);
        },
        [](std::string body, long status) {
            httpclient_getWordExVersion v(kBase);
            // The version check does not gate the catalog below, which judges the same body and
            // status for itself.
            if (Fed(v, body, status).parseReply()) (void)v.getVersion();
            httpclient_getWordExBookCatalog r(kBase);
            r.setParams("7");
            if (Fed(r, body, status).parseReply()) r.saveWordExBookCatalog(true);
        },
        [](std::string body, long) {
            httpclient_partlist r(kBase);
            Fed(r, body);
            (void)r.getTotalPage();
            (void)r.getTimestamp();
            if (r.isDataResultTrue()) r.savePartAbcCatalog(true);
        },
        [](std::string body, long) {
            httpclient_getCurrentTaskList r(kBase);
            if (Fed(r, body).isSuccess()) (void)r.getTotalPage();
            // The count is asked for without any check first, so it has to cope with an arbitrary
            // body itself.
            httpclient_getNewTestCount n(kBase);
            (void)Fed(n, body).getNewTestCount();
            httpclient_getPaperList p(kBase);
            if (Fed(p, body).isSuccess()) (void)p.getTotalPage();
            httpclient_getPaperHistoryList h(kBase);
            if (Fed(h, body).isSuccess()) (void)h.getTotalPage();
        },
        [](std::string body, long) {
            httpclient_checkUserLogin r(kBase);
            r.setParams("pupil", "secret", 1, "", 0);
            // The getters below run ahead of isSuccess and so read from replies that are no
            // successful login as well.
            Fed(r, body);
            (void)r.getMsg();
            (void)r.getSessionKey();
            (void)r.getUserId();
            (void)r.getModuleList();
            (void)r.getUserMsg();
            (void)r.getOrderType();
            if (r.isSuccess()) {
                // The runner takes on the session before the user is saved; keep this order, as
                // saveUser may then find the session already applied.
                TavRunner::Get()->ApplyLoginSession(r.session());
                r.saveUser();
            }
        },
        [](std::string body, long) {
            httpclient_getNoticeList r(kBase);
            std::string notices;
            if (Fed(r, body).isSuccess()) (void)r.saveNotices(notices);
            httpclient_getIntegrationValue v(kBase);
            std::string values;
            if (Fed(v, body).isSuccess()) v.saveIntegrationValues(values);
            httpclient_sendIntegration s(kBase);
            (void)Fed(s, body).getResultState();
            httpclient_readNotice n(kBase);
            (void)Fed(n, body).isCode200();
        },
        [](std::string body, long) {
            httpclient_getServerInfo r(kBase);
            if (Fed(r, body).isSuccess()) (void)r.getServerTime();
            httpclient_getUserInfo u(kBase);
            (void)Fed(u, body).isSuccess();
            httpclient_getSpecialTrainingList t(kBase);
            std::string text;
            if (Fed(t, body).isSuccess()) t.getData(text);
            httpclient_modifyUnitList m(kBase);
            if (Fed(m, body).isDataResultTrue()) (void)m.getTimestamp();
        },
    };
    return cases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process, on the first input. Database contents and runner state carry over,
    // so a result can depend on the inputs that ran before.
    static Setup setup;
    // Both selector bytes must be present before they are read below. An input of exactly two
    // bytes goes on with an empty body.
    if (size < 2) return 0;
    const auto& cases = Cases();
    const long status = (data[1] & 1) ? 404 : 200;
    // With 23 entries, a first byte of 25 gives 25 % 23 = 2, the third case, which ignores the
    // status. The body is built with an explicit length, so zero bytes inside it are kept.
    cases[data[0] % cases.size()](std::string(reinterpret_cast<const char*>(data + 2), size - 2),
                                  status);
    return 0;
}
