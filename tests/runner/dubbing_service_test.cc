// The dubbing records on their own: what a registration takes from the host and the runner's
// services (time text, session key, result server, storage address), that the session key is
// asked only for a registration that is due, and the storage address's sources in order.
#include "tavurin/runner/dubbing_service.h"

#include <gtest/gtest.h>

#include "fake_runner_host.h"
#include "scripted_result_server.h"
#include "tavurin/runner/runner_settings.h"
#include "tests/support/db_rows.h"

namespace {

using tavtest::QueryOne;

constexpr char kUuid[] = "0b0e7a4c-1111-4a4a-9a9a-0123456789ab";

class DubbingServiceTest : public runnertest::HostTest {
  protected:
    DubbingServiceTest()
        : storage_env_("TAV_STORAGE_URL_PREFIX", ""),
          dubbing_(
              host_, settings_, [this] { return server_; },
              [this] {
                  ++keyRequests_;
                  scripted_.calls.push_back("renew");
              }) {}

    std::string Row(const std::string& columns) {
        return QueryOne(user(), "select " + columns + " from tav_filmsharedtrack");
    }

    tavtest::ScopedEnv storage_env_;
    RunnerSettings settings_;
    runnertest::ScriptedServer scripted_;
    ResultServerBackend* server_ = nullptr;
    int keyRequests_ = 0;
    DubbingService dubbing_;
};

TEST_F(DubbingServiceTest, ARegistrationTakesTheHostsTimeARenewalAndTheStorageAddress) {
    home().write(std::string("temp/") + kUuid + ".mp4", "VIDEO");
    const std::string name = std::string(kUuid) + "@12@a@b@c@d@e.mp4";
    // Without a result server the row is written unpublished and no renewal is asked for.
    EXPECT_TRUE(dubbing_.SaveMyDubbingData(5, kUuid, "n", 99, "a@b@c@d@e", 88.5f, "p"));
    EXPECT_EQ(Row("isPublished || '|' || taskTime || '|' || mp3File"), "0|20250302090507|" + name);
    EXPECT_EQ(keyRequests_, 0);
    EXPECT_EQ(home().read("film_wav_dl/" + name), "VIDEO");

    server_ = &scripted_;
    scripted_.reply = {true, true, "", "", "server-data"};
    host_.SetTimeText("20250302100000");
    EXPECT_TRUE(dubbing_.SaveMyDubbingData(5, kUuid, "n", 99, "a@b@c@d@e", 88.5f, "p"));
    EXPECT_EQ(keyRequests_, 1);
    ASSERT_EQ(scripted_.calls.size(), 2u);
    // The renewal comes first. No resource host is set: the storage address is the first
    // server base address.
    EXPECT_EQ(scripted_.calls[0], "renew");
    EXPECT_EQ(scripted_.calls[1],
              std::string("dub 5 ") + kUuid + " 99 " + host_.serverBaseUrl + name + " p");
    EXPECT_EQ(Row("count(*) || '|' || isPublished || '|' || taskTime"), "1|1|20250302100000");
    // Not due for this public type: no renewal asked for, nothing sent.
    EXPECT_TRUE(dubbing_.SaveMyDubbingData(6, kUuid, "n", 1, "a@b@c@d@e", 88.5f, "p"));
    EXPECT_EQ(keyRequests_, 1);
    EXPECT_EQ(scripted_.calls.size(), 2u);

    // The homework kind hands back the reply's data.
    EXPECT_EQ(dubbing_.SaveMyDubbingDataZy(5, kUuid, "n", 96, "a@b@c@d@e", 1, ""), "server-data");
    EXPECT_EQ(keyRequests_, 2);
}

TEST_F(DubbingServiceTest, TheStorageAddressPrefersTheSettingThenTheResourceHost) {
    EXPECT_EQ(dubbing_.StorageUrlPrefix(), host_.serverBaseUrl);
    settings_.SetOssInfo(OssInfo{"id", "key", "bucket", "https://res.example/media"});
    EXPECT_EQ(dubbing_.StorageUrlPrefix(), "https://res.example/media/");
    tavtest::ScopedEnv setting("TAV_STORAGE_URL_PREFIX", "https://cdn.example/dub");
    EXPECT_EQ(dubbing_.StorageUrlPrefix(), "https://cdn.example/dub/");
}

TEST_F(DubbingServiceTest, WithoutAUserNothingIsWritten) {
    host_.SetUser(0);
    EXPECT_FALSE(dubbing_.SaveMyDubbingData(5, kUuid, "n", 99, "a@b@c@d@e", 1, "p"));
    EXPECT_FALSE(dubbing_.UpdatePublishDubbingData(5, "n", 0));
    EXPECT_FALSE(dubbing_.DubSaveTempData(5, "r1", "41", 42, 1, "d1", "p", "A"));
    EXPECT_FALSE(dubbing_.ZuoyeDubbingData(5, "hw", 3, "x@hw1@y@1@z", 60, kUuid));
}

}  // namespace
