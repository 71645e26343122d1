// Server addresses that the installation leaves unset have no default: nothing is sent to a
// host nobody configured, and the start-up names every setting that is missing.
#include "tavurin/httpclient/httpclient_settings.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/httpclient/httpclient_examresult.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;

// Blanks six settings in the environment of a running client, then checks that the address getters
// return empty text, that requests built on them have no URL and fail without reaching the fake
// server, and that the start-up notices name the missing settings. The fixture has already started
// the runner with its own settings, so blanking them must come after that and before the getters
// are called. Mentions passes when a name occurs anywhere inside one of the notice lines.
bool Mentions(const std::vector<std::string>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(), [&name](const std::string& line) {
        return line.find(name) != std::string::npos;
    });
}

TEST_F(HttpClientTest, UnsetServerAddressesSendNothingAndAreNamedAtStart) {
    LogIn();
    const std::vector<std::string> settings = {"TAV_EXAM_RESULT_URL", "TAV_STUDY_LOG_URL",
                                               "TAV_ACTIVITY_URL",    "TAV_ACTIVITY_HOST",
                                               "TAV_REFERER",         "TAV_DES_KEY"};
    // The vector owns these objects so that they outlive the loop creating them and the settings
    // stay blank until the test ends.
    std::vector<std::unique_ptr<tavtest::ScopedEnv>> unset;
    for (const std::string& name : settings)
        unset.push_back(std::make_unique<tavtest::ScopedEnv>(name.c_str(), ""));

    EXPECT_EQ(httpclient::ExamResultBaseUrl(), "");
    EXPECT_EQ(httpclient::StudyLogBaseUrl(), "");
    EXPECT_EQ(httpclient::ActivityRootUrl(), "");
    // The runner was started before the settings were blanked, so an empty answer shows that the
    // referer is looked up at the time of the call.
    EXPECT_EQ(runner().GetReferer(), "");
    EXPECT_EQ(TavRunner::ActivityEventPagePrefix(), "");
    // Only the two configured server addresses are trusted with the session's secrets.
    EXPECT_EQ(httpclient::TrustedOrigins().size(), 2u);

    httpclient_examResultPage results(base(), 5, "list", "&page=");
    results.setParams("key", "0", "1");
    httpclient_addStudyLog log(base());
    log.setParams("TOKEN-1", "record");
    httpclient_event event(base());
    event.setParams("0", "E1");
    for (httpclient_abstract* request : std::vector<httpclient_abstract*>{&results, &log, &event}) {
        EXPECT_EQ(request->getUrl(), "");
        EXPECT_FALSE(request->doRequest());
    }
    EXPECT_TRUE(api().server().requests().empty());

    const std::vector<std::string> notices = httpclient::UnconfiguredSettingNotices();
    for (const char* name :
         {"TAV_EXAM_RESULT_URL", "TAV_STUDY_LOG_URL", "TAV_ACTIVITY_URL", "TAV_DES_KEY"})
        EXPECT_TRUE(Mentions(notices, name)) << name;
}

}  // namespace
