// The speech client loader over the scripted client library: the calls resolve by name and
// reach the library, a library that lacks a call or none configured is refused, and the
// client's result buffer behaves as the vendor's does (overwritten by the next call).
#include "platform/speech/ise_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using tav::speech::IseClient;

// Binary mode keeps "\r\n" as written. A file that cannot be opened reads as an empty text, so the
// comparison fails instead of throwing.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class IseClientTest : public ::testing::Test {
  protected:
    tavtest::TempDir dir_;
    // Must stay below `dir_`: members are initialised in the order of declaration, and this one
    // reads the folder's path. The scripted library finds its script there and leaves its logs
    // there.
    tavtest::ScopedEnv fakeDir_{"TAV_FAKE_ISE_DIR", dir_.dir()};
};

TEST_F(IseClientTest, LoaderRefusesMissingLibrariesLibrariesWithoutTheCallsAndNoSetting) {
    std::string error;
    EXPECT_FALSE(tav::speech::LoadIseClient(dir_.dir() + "missing.so", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // Another vendor's library has none of the client's calls.
    EXPECT_FALSE(tav::speech::LoadIseClient(FAKE_ST_ENGINE_PATH, &error));
    // The error names the call that could not be found, which tells a wrong library from a missing
    // file.
    EXPECT_NE(error.find("MSPLogin"), std::string::npos) << error;
    {
        tavtest::ScopedEnv none(tav::speech::kIseClientLibrarySetting, "");
        error.clear();
        // The setting is read on each call, so the same process is refused here and succeeds below
        // once the setting names a library.
        EXPECT_FALSE(tav::speech::LoadConfiguredIseClient(&error));
        EXPECT_NE(error.find("no speech client"), std::string::npos) << error;
    }
    tavtest::ScopedEnv configured(tav::speech::kIseClientLibrarySetting, FAKE_ISE_CLIENT_PATH);
    EXPECT_TRUE(tav::speech::LoadConfiguredIseClient(&error)) << error;
}

TEST_F(IseClientTest, CallsReachTheLibraryAndResultTextsLiveUntilTheNextCall) {
    // The script queues answers: the two logins get 10407 and then 0, and each result line names
    // the file whose content GetResult hands out.
    dir_.write("script",
               "login 10407 0\nwrite 2 0 3 0\nresult 0 0 part.xml\nresult 5 0 final.xml\n");
    dir_.write("part.xml", "<partial/>");
    dir_.write("final.xml", "<final/>");
    std::string error;
    auto client = tav::speech::LoadIseClient(FAKE_ISE_CLIENT_PATH, &error);
    ASSERT_TRUE(client) << error;

    EXPECT_EQ(client->Login(nullptr, nullptr, "appid = a1"), 10407);
    EXPECT_EQ(client->Login(nullptr, nullptr, "appid = a1"), 0);
    int code = -1;
    const char* handle = client->SessionBegin("sub=ise", nullptr, &code);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(code, 0);
    // A copy, so that the later calls do not depend on how long the library keeps the text behind
    // `handle`.
    const std::string session = handle;
    // The length is 6 for "[word]", 2 for the line break and 5 for "apple", without the
    // terminator.
    EXPECT_EQ(client->TextPut(session.c_str(), "[word]\r\napple", 13, nullptr), 0);
    int ep = -1, rec = -1;
    const char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(client->AudioWrite(session.c_str(), bytes, 4, IseClient::kAudioFirst, &ep, &rec), 0);
    EXPECT_EQ(ep, 0);
    EXPECT_EQ(rec, 2);
    // The last block carries no audio, only the mark that ends it; this is the call that reports
    // the end of speech and a ready result.
    EXPECT_EQ(client->AudioWrite(session.c_str(), nullptr, 0, IseClient::kAudioLast, &ep, &rec), 0);
    EXPECT_EQ(ep, IseClient::kEndpointAfterSpeech);
    EXPECT_EQ(rec, IseClient::kResultReady);

    unsigned length = 0;
    const char* first = client->GetResult(session.c_str(), &length, &rec, &code);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, length), "<partial/>");
    EXPECT_EQ(rec, 0);
    // From here `first` must not be read as the partial result any more, because this call reuses
    // the buffer; its text was already compared above.
    const char* second = client->GetResult(session.c_str(), &length, &rec, &code);
    EXPECT_EQ(std::string(second, length), "<final/>");
    EXPECT_EQ(rec, IseClient::kResultComplete);
    // A pointer kept from a result no longer holds it after the next call.
    client->SessionEnd(session.c_str(), nullptr);
    EXPECT_NE(std::string(second, length), "<final/>");
    // The queue is used up: no text, complete.
    EXPECT_EQ(client->GetResult(session.c_str(), &length, &rec, &code), nullptr);
    EXPECT_EQ(rec, IseClient::kResultComplete);
    EXPECT_EQ(client->Logout(), 0);

    EXPECT_EQ(Read(dir_.path() / "text.1"), "[word]\r\napple");
    // The log proves order as well as arrival. A write line holds the byte count and then the
    // audio mark, so "write 4 1" is the first block and "write 0 4" the empty last one.
    EXPECT_EQ(Read(dir_.path() / "calls.log"),
              "login appid = a1\nlogin appid = a1\nbegin sub=ise\ntext 13\nwrite 4 1\nwrite 0 "
              "4\nresult\nresult\n"
              "end sid-1\nresult\nlogout\n");
}

TEST_F(IseClientTest, ScriptedFailuresPerSession) {
    // The @ prefix ties a line to one session by number. The failed first begin counts too, which
    // is why the next handle is "sid-2" and its text call gets 10109.
    dir_.write("script", "@1 begin 10101\n@2 text 10109\nstall\n");
    std::string error;
    auto client = tav::speech::LoadIseClient(FAKE_ISE_CLIENT_PATH, &error);
    ASSERT_TRUE(client) << error;
    int code = 0;
    EXPECT_EQ(client->SessionBegin("p", nullptr, &code), nullptr);
    EXPECT_EQ(code, 10101);
    const char* handle = client->SessionBegin("p", nullptr, &code);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(handle, "sid-2");
    EXPECT_EQ(client->TextPut(handle, "x", 1, nullptr), 10109);
    unsigned length = 0;
    // Starts at 0, so the 2 checked below must have been written by the library even though no
    // text came back.
    int rec = 0;
    EXPECT_EQ(client->GetResult(handle, &length, &rec, &code), nullptr);
    EXPECT_EQ(rec, 2);  // stalled: never complete
}

}  // namespace
