// Configuration and version requests: addresses, typed reply checks, what reaches TavRunner.
#include "tavurin/httpclient/httpclient_config.h"

#include <functional>
#include <memory>

#include "common/des_cipher.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;

// Runs the configuration and version requests against the fake server of the fixture and checks
// both ends: the target the server received and the values that the typed getters accept. The
// usual path is to register a reply for a path, send a request built on base() with doRequest(),
// and only then parse the reply with a getter or save call. doRequest() also succeeds for bodies
// that the parsing step refuses, so transport and content are judged apart. Parsed values go to
// runner() through separate Apply or Set calls, and its state lasts through a test.
TEST_F(HttpClientTest, ConfigurationRequestsBuildTheirAddresses) {
    // The token is set on the runner, not on a request, and getApply has to pick it up from there.
    // Its space makes the encoding visible: "ACC 1" must arrive as "ACC%201".
    runner().SetAccessToken("ACC 1");
    struct Case {
        // A callable delays building the request until its turn in the loop, and returning the
        // abstract base lets requests with different setters share the same checks.
        std::function<std::unique_ptr<httpclient_abstract>()> make;
        std::string path, query;  // query as the server receives it, tavurinId once
        // Expected limits in seconds: the key word and menu requests get 6 and 20, the others 2
        // and 4.
        int connect, total;
    } cases[] = {
        {[&] {
             auto r = std::make_unique<httpclient_getConfig>(base());
             r->setUserId(42);
             return r;
         },
         "/tavInterface/config/getConfig.do", "os=windows&userId=42&terminalType=3&tavurinId=10007",
         2, 4},
        {[&] {
             auto r = std::make_unique<httpclient_getKeyWord>(base());
             r->setUserId(-7);
             return r;
         },
         "/tavurinweb/index/getKeyWord.do", "userId=-7&tavurinId=10007", 6, 20},
        {[&] {
             auto r = std::make_unique<httpclient_getPCMenu>(base());
             r->setUserId(42);
             return r;
         },
         "/tavInterface/action/getPCMenu.do", "userId=42&tavurinId=10007", 6, 20},
        {[&] { return std::make_unique<httpclient_getApply>(base()); },
         "/tavurinweb/index/getApply.do", "accessToken=ACC%201&tavurinId=10007", 2, 4},
        {[&] {
             auto r = std::make_unique<httpclient_getVersion>(base());
             // The ampersand inside the name must arrive as %26; sent raw, it would end the value
             // at "li" and start a new parameter.
             r->setParams("3201", "li&lei");
             return r;
         },
         "/tavInterface/action/getVersion.do", "cityId=3201&username=li%26lei&tavurinId=10007", 2,
         4},
        {[&] { return std::make_unique<httpclient_getVersionPc>(base()); },
         "/tavurinweb/index/getVersion.do", "client=pc&tavurinId=10007", 2, 4},
    };
    for (const Case& c : cases) {
        // An empty object is enough as the reply, because this test looks only at what was sent
        // and parses nothing.
        api().json(c.path, "{}", tavtest::FakeTavApi::kHeaders);
        auto request = c.make();
        EXPECT_EQ(request->connectTimeoutSeconds(), c.connect) << c.path;
        EXPECT_EQ(request->totalTimeoutSeconds(), c.total) << c.path;
        ASSERT_TRUE(request->doRequest()) << c.path;
        // Comparing the whole target fixes the order of the parameters too, and shows that
        // tavurinId is appended once at the end although no case sets it.
        EXPECT_EQ(Last(c.path).target, c.path + "?" + c.query);
        EXPECT_EQ(Last(c.path).method, "GET");
    }
    ExpectNoProblems();
}

TEST_F(HttpClientTest, EvalConfigNeedsEveryKeyWithItsType) {
    // The application id travels encrypted as hex and must come out of the getter as "app-9". The
    // fragment has no braces and no debug flag, so that each case below can leave the flag out or
    // give it a wrong type.
    const std::string old =
        R"("xfSpeechEvaluationWindowsAppId":")" + DesCipher::EncryptToHex("app-9") +
        R"(","xfSpeechEvaluationForTaskEnable":true,"xfSpeechEvaluationForActivityEnable":false,)"
        R"("xfSpeechEvaluationForTrainingEnable":true,"stAppKey":"AK","stSecretKey":"SK")";
    // Starts with a comma because it is appended to other members. The six types are the different
    // digits 1 to 6, so two swapped output parameters would be noticed.
    const std::string types =
        R"(,"evalTypeForCartoon":1,"evalTypeForActivity":2,"evalTypeForTask":3,)"
        R"("evalTypeForTraining":4,"evalTypeForSpecialEvent":5,"evalTypeForPcExam":6,)"
        R"("stAppKeyOpen":"AKO","stSecretKeyOpen":"SKO")";
    struct Case {
        std::string body;
        // Expected results of getEvalConfig() and getEvalConfigNew(). The new form needs the old
        // keys and the added ones: the first body satisfies only the old getter, the second
        // satisfies both.
        bool oldForm, newForm;
    } cases[] = {
        {"{" + old + R"(,"appEvaluationDebug":false})", true, false},
        {"{" + old + R"(,"appEvaluationDebug":false)" + types + "}", true, true},
        {"{" + old + types + "}", false, false},  // debug flag missing
        {"{" + old + R"(,"appEvaluationDebug":"false")" + types + "}", false, false},  // wrong type
        {"[1,2]", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // The runner outlives the loop pass, so both keys are cleared here. Otherwise the "AK" of
        // the first accepted body would still be there when a later refused body expects an empty
        // key.
        runner().SetStAppKey("");
        runner().SetStAppKeyOpen("");
        api().json("/tavInterface/config/getConfig.do", c.body);
        std::string appId;
        // Each flag starts as the opposite of what the body carries, so the check for true, false,
        // true, false below holds only if the flags were really written.
        bool task = false, activity = true, training = false, debug = true;
        int t[6] = {0, 0, 0, 0, 0, 0};
        httpclient_getConfig config(base());
        ASSERT_TRUE(config.doRequest());
        EXPECT_EQ(config.getEvalConfigNew(appId, task, activity, training, debug, t[0], t[1], t[2],
                                          t[3], t[4], t[5]),
                  c.newForm)
            << c.body;
        // Parsing leaves the keys in the request, and storing them is a step of its own. For a
        // refused body it is skipped, so the runner must still show the empty key set above.
        if (c.newForm) runner().ApplyEvalEngineKeys(config.engineKeys());
        EXPECT_EQ(runner().GetStAppKeyOpen(), c.newForm ? "AKO" : "") << c.body;
        // The older getter reads the same reply a second time without a new request, so both
        // verdicts are about one body.
        EXPECT_EQ(config.getEvalConfig(appId, task, activity, training, debug), c.oldForm)
            << c.body;
        if (c.oldForm) runner().ApplyEvalEngineKeys(config.engineKeys());
        EXPECT_EQ(runner().GetStAppKey(), c.oldForm ? "AK" : "") << c.body;
        if (c.oldForm) {
            EXPECT_EQ(appId, "app-9");
            EXPECT_TRUE(task && !activity && training && !debug);
        }
        if (c.newForm) {
            // Folds the six single digits into one number, 1*100000 + 2*10000 + 3*1000 + 4*100 +
            // 5*10 + 6 = 123456, which checks every value and its position in one comparison.
            EXPECT_EQ(t[0] * 100000 + t[1] * 10000 + t[2] * 1000 + t[3] * 100 + t[4] * 10 + t[5],
                      123456);
        }
    }
}

TEST_F(HttpClientTest, KeyWordsReplaceTheStoredSettings) {
    // An entry that the server does not list. It has to be gone after ApplyKeyWordList(), which
    // shows that the new list replaces the old one and is not merged into it.
    KeyWordConfig stale;
    stale.formula = "old";
    runner().AddKeyWordConfigByWord("gone", stale);
    // Type V rows are found by their word, type N rows by the number in it. Only the first two
    // rows are kept: the others have the id 0, a word that is no number, an empty word and a
    // negative pvValue. A negative wcValue is allowed, as "apple" shows with -3.
    api().json(
        "/tavurinweb/index/getKeyWord.do",
        R"({"code":200,"data":{"result":true,"resultList":[)"
        R"({"keyType":"V","word":"apple","pvValue":1.5,"wvValue":2,"wcValue":-3,"formula":"x*2"},)"
        R"({"keyType":"N","word":"4","pvValue":0,"wvValue":0,"wcValue":0.5,"formula":"x+1"},)"
        R"({"keyType":"N","word":"0","pvValue":1,"wvValue":1,"wcValue":1,"formula":"zero"},)"
        R"({"keyType":"N","word":"abc","pvValue":1,"wvValue":1,"wcValue":1,"formula":"abc"},)"
        R"({"keyType":"V","word":"","pvValue":1,"wvValue":1,"wcValue":1,"formula":"empty"},)"
        R"({"keyType":"V","word":"neg","pvValue":-1,"wvValue":1,"wcValue":1,"formula":"neg"}]}})");
    httpclient_getKeyWord request(base());
    ASSERT_TRUE(request.doRequest());
    ASSERT_TRUE(request.getKeyWords());
    runner().ApplyKeyWordList(request.keyWords());
    EXPECT_EQ(runner().GetKeyWordConfigByWord("apple").formula, "x*2");
    EXPECT_FLOAT_EQ(runner().GetKeyWordConfigByWord("apple").wcValue, -3.0f);
    EXPECT_EQ(runner().GetKeyWordConfigById(4).formula, "x+1");
    // Looking up a word without an entry gives a default KeyWordConfig, so equality with the
    // default means that nothing was stored.
    for (const char* skipped : {"gone", "neg", ""})
        EXPECT_EQ(runner().GetKeyWordConfigByWord(skipped), KeyWordConfig()) << skipped;
    // Covers the "0" row, and also the "abc" row in case its text were converted to zero.
    EXPECT_EQ(runner().GetKeyWordConfigById(0), KeyWordConfig());

    // A refused reply changes nothing; an empty list clears both maps.
    api().json("/tavurinweb/index/getKeyWord.do",
               R"({"code":200,"data":{"result":false,"resultList":[]}})");
    httpclient_getKeyWord refused(base());
    ASSERT_TRUE(refused.doRequest());
    EXPECT_FALSE(refused.getKeyWords());
    EXPECT_EQ(runner().GetKeyWordConfigByWord("apple").formula, "x*2");
    api().json("/tavurinweb/index/getKeyWord.do",
               R"({"code":200,"data":{"result":true,"resultList":[]}})");
    httpclient_getKeyWord empty(base());
    ASSERT_TRUE(empty.doRequest());
    // The list is as empty as in the refused reply; the result flag alone makes this one a valid
    // answer that may be applied.
    EXPECT_TRUE(empty.getKeyWords());
    runner().ApplyKeyWordList(empty.keyWords());
    EXPECT_EQ(runner().GetKeyWordConfigByWord("apple"), KeyWordConfig());
    EXPECT_EQ(runner().GetKeyWordConfigById(4), KeyWordConfig());
}

TEST_F(HttpClientTest, MenuApplyAndVersionReplies) {
    LogIn();
    const char* menuPath = "/tavInterface/action/getPCMenu.do";
    api().reply(menuPath, tavtest::Reply::Text(200, "<menu>home,task,exam</menu>"));
    httpclient_getPCMenu menu(base());
    ASSERT_TRUE(menu.doRequest());
    std::string text;
    ASSERT_TRUE(menu.saveMenu(text));
    EXPECT_EQ(text, "home,task,exam");
    runner().SetMenuString(text);
    // An empty element, another root, a missing end tag and an empty body are all refused. None of
    // them is passed to SetMenuString(), so the runner keeps the first menu.
    for (const char* bad : {"<menu/>", "<other>x</other>", "<menu>unclosed", ""}) {
        api().reply(menuPath, tavtest::Reply::Text(200, bad));
        httpclient_getPCMenu again(base());
        ASSERT_TRUE(again.doRequest());
        EXPECT_FALSE(again.saveMenu(text)) << bad;
    }
    std::string stored;
    ASSERT_TRUE(runner().GetMenuString(stored));
    EXPECT_EQ(stored, "home,task,exam");

    struct ApplyCase {
        // With code 200 getData() gives the data object written out again, so the space before
        // "apps" disappears. With another code, or text that is not JSON, the whole body comes
        // back unchanged.
        std::string body, data;
    } applies[] = {
        {R"({"code":200,"data":{"result":true, "apps":[1]}})", R"({"result":true,"apps":[1]})"},
        {R"({"code":500,"data":{"result":true}})", R"({"code":500,"data":{"result":true}})"},
        {"not json", "not json"},
    };
    for (const ApplyCase& c : applies) {
        api().json("/tavurinweb/index/getApply.do", c.body);
        httpclient_getApply apply(base());
        ASSERT_TRUE(apply.doRequest());
        EXPECT_EQ(apply.getData(), c.data);
    }

    struct VersionCase {
        // The types are strict here: forceUpdate must be a string and result a boolean. The number
        // 1 or the text "true" makes the version empty.
        std::string body, version, remark;
        bool force;
    } versions[] = {
        {R"({"result":true,"versionNo":"2.1","remark":"r","updateUrl":"u","forceUpdate":"1"})",
         "2.1", "r", true},
        {R"({"result":true,"versionNo":"2.1","remark":"r","updateUrl":"u","forceUpdate":1})", "",
         "keep", false},
        {R"({"result":"true","versionNo":"2.1","remark":"r","updateUrl":"u","forceUpdate":"0"})",
         "", "keep", false},
    };
    for (const VersionCase& c : versions) {
        api().json("/tavInterface/action/getVersion.do", c.body);
        httpclient_getVersion check(base());
        ASSERT_TRUE(check.doRequest());
        // The starting value "keep" shows that a refused reply leaves the output parameters
        // untouched.
        std::string remark = "keep", url;
        bool force = false;
        EXPECT_EQ(check.getVersionInfo(remark, url, force), c.version) << c.body;
        EXPECT_EQ(remark, c.remark);
        EXPECT_EQ(force, c.force);
    }

    struct PcCase {
        // In this variant isForcibly is a number and is passed on as it is, for example 2. The
        // second row has no remark or updateUrl: its version is still returned, while forced stays
        // at its initial -1. A numeric versionNo is refused.
        std::string data, version;
        int forced;
    } pcs[] = {
        {R"({"result":true,"versionNo":"3.0","remark":"r","updateUrl":"u","isForcibly":2})", "3.0",
         2},
        {R"({"result":true,"versionNo":"3.0","isForcibly":0})", "3.0", -1},
        {R"({"result":true,"versionNo":3})", "", -1},
        {R"({"result":false,"versionNo":"3.0","isForcibly":1})", "", -1},
    };
    for (const PcCase& c : pcs) {
        // These fields sit inside a data object next to a code, whereas getVersion above reads
        // them from the top level.
        api().json("/tavurinweb/index/getVersion.do", R"({"code":200,"data":)" + c.data + "}");
        httpclient_getVersionPc check(base());
        ASSERT_TRUE(check.doRequest());
        std::string remark, url;
        int forced = -1;
        EXPECT_EQ(check.getVersionInfo(remark, url, forced), c.version) << c.data;
        EXPECT_EQ(forced, c.forced) << c.data;
    }
}

}  // namespace
