// demo_api: the fake of the maker's server API (the one the tests use) as a small program, so
// that tavclientedu can run with the demonstration front end against it on one machine.
//
//   demo_api [--port N] [--store-port M]
//       listens on 127.0.0.1:N (default 8765) until SIGINT or SIGTERM; the object store listens
//       on 127.0.0.1:M (default: a free port)
//
// It knows one pupil, "demo" with the password "demo123", answers the connectivity check,
// the key-word settings, the user information and, from a small fixed data set, the task
// lists, notices, version records, menu, apply data and points, and checks every request as
// the servers do (signatures, request headers). The DES key is TAV_DES_KEY, as for the client.
//
// Lesson content and uploads: GET /res/unit/<type>/<id>.zip answers a small unit package
// (list.xml, data.json, question.xml, data.xml and the engine form file sentences.dat, whose
// sentences the built-in engine scores with the model beside the client) built on the fly;
// both current tasks name unit 15 of type 7 as their lesson; POST /index.do?action=sendData
// takes a recording upload; an object store for the demo pupil's storage settings listens on
// a port of its own (--store-port), printed at start (give it to the client as TAV_OSS_ENDPOINT).
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/des_cipher.h"
#include "tests/support/canned_replies.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

// The dictionary of the model the build puts beside the client: the form file's words are
// written with its pronunciations.
#ifndef TAV_DEMO_MODEL_DIR
#define TAV_DEMO_MODEL_DIR ""
#endif

namespace {

constexpr int kDefaultPort = 8765;

struct Options {
    int port = kDefaultPort;
    int storePort = 0;  // 0: a free port
};

// A port number 1..65535, or -1.
int PortOf(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && port > 0 && port < 65536 ? static_cast<int>(port) : -1;
}

// False on an unknown argument or a port that is no port.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = nullptr;
        const char* value = nullptr;
        for (const auto& [name, field] :
             {std::pair<std::string, int*>{"--port", &options.port},
              std::pair<std::string, int*>{"--store-port", &options.storePort}}) {
            if (arg == name && i + 1 < argc) {
                target = field;
                value = argv[++i];
            } else if (arg.rfind(name + "=", 0) == 0) {
                target = field;
                value = argv[i] + name.size() + 1;
            }
            if (target) break;
        }
        if (!target || (*target = PortOf(value)) < 0) return false;
    }
    return true;
}

void SetUpDemoAccount(tavtest::FakeTavApi& api) {
    tavtest::FakeAccount account;
    account.userName = "demo";
    account.password = "demo123";
    account.userId = 1001;
    account.sessionKey = 900100200300;
    // The reply carries the password DES-hex, as the servers send it.
    account.userInfoJson =
        R"("username":"demo","userNames":"Demo Pupil","pwd":")" + api.encrypt(account.password) +
        R"(","picurl":"","gradeName":"Grade 7","className":"Class 3","area":"Demo District",)"
        R"("cityId":"0571","orderType":"1","moduleList":"1@3,2@1")";
    account.tavAccessToken = "demo-access-token";
    account.accessToken = "demo-token";
    account.ossInfo = "demoAccessId@demoAccessKey@demo-bucket";
    api.addAccount(account);
    api.json("/tavurinweb/index/getKeyWord.do",
             R"({"code":200,"data":{"result":true,"resultList":[]}})");
    api.json(
        "/tavGate/api/user/getUserInfo",
        R"({"code":0,"data":{"realName":"Demo Pupil","loginName":"demo","schoolName":"Demo School",)"
        R"("className":"Class 3","tree":3,"leaf":12}})");
}

// Local time `days` from now as the servers write task times: 14 digits, YYYYMMDDhhmmss.
std::string TaskTime(int days) {
    const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days) * 24 * 3600;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// The pupil's lists and the server's facts: two current tasks (open for the next four weeks
// from the start of demo_api, so the client counts them as open), one past task, two notices,
// the client's own version (so no update is offered), a menu and no points yet.
void SetUpDemoData(tavtest::FakeTavApi& api) {
    namespace canned = tavtest::canned;
    using tavtest::Reply;
    // The lesson: its package address is under the pupil's resource host (here the server).
    const std::string units =
        R"(,"unitList":[{"unitId":15,"unitType":7,"actionType":1,"unitName":"Demo Unit 15",)"
        R"("zipFile":"/res/unit/7/15.zip"}])";
    const std::string from = TaskTime(-1);
    const std::string until = TaskTime(28);
    api.pages(
        canned::kCurrentTaskListPath, "page", 1,
        {Reply::Json(
            200, canned::ListPage(
                     1, {canned::Task(501, "Read unit 1 aloud", false, 1, units, from, until),
                         canned::Task(502, "Listen to unit 2", false, 4, units, from, until)}))});
    api.pages(canned::kHistoryTaskListPath, "page", 1,
              {Reply::Json(
                  200, canned::ListPage(1, {canned::Task(401, "Last week's reading", true, 1, units,
                                                         TaskTime(-14), TaskTime(-7))}))});
    api.json(canned::kNoticeListPath,
             canned::NoticeList({{1, "Welcome"}, {2, "Holiday homework"}}));
    api.json(canned::kReadNoticePath, canned::kCode200);
    api.json(canned::kVersionPath, canned::Version("v7.9", "", false));
    api.json(canned::kVersionPcPath, canned::VersionPc("v7.9", "", 0));
    api.reply(canned::kMenuPath, Reply::Text(200, "<menu>1,2,3</menu>"));
    api.json(canned::kApplyPath, R"({"code":200,"data":{"result":true,"apps":[]}})");
    api.json(canned::kIntegrationValuePath, R"({"code":0,"data":[]})");
}

// Passes every request on to the fake as it came (path, query, headers and body), so that the
// fake's checks see exactly what the client sent.
void Forward(tavtest::FakeTavApi& api, const httplib::Request& request,
             httplib::Response& response) {
    httplib::Client client("127.0.0.1", api.server().port());
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Host") == 0 ||
            strcasecmp(name.c_str(), "Content-Length") == 0)
            continue;
        if (strcasecmp(name.c_str(), "REMOTE_ADDR") == 0 ||
            strcasecmp(name.c_str(), "REMOTE_PORT") == 0)
            continue;
        if (strcasecmp(name.c_str(), "LOCAL_ADDR") == 0 ||
            strcasecmp(name.c_str(), "LOCAL_PORT") == 0)
            continue;
        headers.emplace(name, value);
    }
    const std::string content_type = request.get_header_value("Content-Type");
    httplib::Result result =
        request.method == "POST"
            ? client.Post(request.target.c_str(), headers, request.body, content_type.c_str())
            : client.Get(request.target.c_str(), headers);
    if (!result) {
        response.status = 502;
        return;
    }
    response.status = result->status;
    for (const auto& [name, value] : result->headers) {
        if (strcasecmp(name.c_str(), "Content-Length") == 0 ||
            strcasecmp(name.c_str(), "Content-Type") == 0)
            continue;
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0 ||
            strcasecmp(name.c_str(), "Connection") == 0)
            continue;
        response.set_header(name, value);
    }
    response.set_content(result->body, result->get_header_value("Content-Type").c_str());
}

// The lesson's sentences: the items of its list and, in capitals, those of its form file.
const char* const kSentences[] = {"Good morning my teacher", "The cat sees the dog"};

// The engine form file of the lesson's sentences, with the model's pronunciations; empty when
// the dictionary cannot be read (the package then has no form file).
std::string SentenceForms() {
    const auto prons = tavtest::ReadTestModelDictionary(TAV_DEMO_MODEL_DIR);
    if (prons.empty()) return "";
    std::vector<std::vector<std::string>> sentences;
    for (const char* sentence : kSentences) {
        std::vector<std::string> words;
        std::string word;
        for (const char* c = sentence;; ++c) {
            if (*c && *c != ' ') {
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            if (!*c) break;
        }
        sentences.push_back(words);
    }
    return tav::tools::WriteTaggedForm(sentences, prons);
}

// The demonstration unit package: a titled unit with one section of two sentences, in the
// item-list form the unit pages read, with their engine form file.
std::string DemoUnitPackage(const std::string& type, const std::string& id) {
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xml>\n  <unitName>Demo Unit " + id +
        "</unitName>\n  <sections>\n    <section><secId>1</secId><secName>Listen and "
        "repeat</secName>"
        "<stime>00:00:00</stime><etime>00:00:10</etime><items>\n"
        "      <item><itemId>1</itemId><itemName>" +
        std::string(kSentences[0]) +
        "</itemName><itemScore>5</itemScore></item>\n"
        "      <item><itemId>2</itemId><itemName>" +
        kSentences[1] +
        "</itemName><itemScore>5</itemScore></item>\n"
        "    </items></section>\n  </sections>\n</xml>\n";
    tavtest::PackageBuilder zip;
    zip.Add("list.xml", list);
    zip.Add("data.json",
            "{\"unitType\":" + type + ",\"unitId\":" + id + ",\"title\":\"Demo Unit " + id + "\"}");
    zip.Add(
        "question.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><question><text>Good morning</text></question>");
    zip.Add(
        "data.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><data><sentence>Good morning</sentence></data>");
    static const std::string forms = SentenceForms();
    if (!forms.empty()) zip.Add("sentences.dat", forms);
    return zip.Build();
}

void ServeContent(httplib::Server& server) {
    server.Get(R"(/res/unit/(\d+)/(\d+)\.zip)",
               [](const httplib::Request& request, httplib::Response& response) {
                   response.set_content(DemoUnitPackage(request.matches[1], request.matches[2]),
                                        "application/zip");
               });
    server.Post("/index.do", [](const httplib::Request& request, httplib::Response& response) {
        const bool upload = request.get_param_value("action") == "sendData" &&
                            request.has_file("file") && request.has_file("UUID") &&
                            request.has_file("userId");
        if (upload)
            std::printf("demo_api: recording %s received (%zu bytes)\n",
                        request.get_file_value("file").filename.c_str(),
                        request.get_file_value("file").content.size());
        std::fflush(stdout);
        response.set_content(upload ? R"({"result":true})" : R"({"result":false})",
                             "application/json");
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: demo_api [--port N] [--store-port M]\n");
        return 2;
    }
    const int port = options.port;
    // SIGINT and SIGTERM end the server from a watcher thread; blocked
    // before any thread starts, so that every thread inherits the mask (nothing runs in a handler).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR2);  // ends the watcher after a failed start
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    tavtest::FakeTavApi api(DesCipher::Key());
    SetUpDemoAccount(api);
    SetUpDemoData(api);
    if (SentenceForms().empty())
        std::fprintf(stderr,
                     "demo_api: no model dictionary in %s: the lesson has no engine form file\n",
                     TAV_DEMO_MODEL_DIR);

    std::unique_ptr<tavtest::FakeObjectStore> storeOwner;
    try {
        storeOwner = std::make_unique<tavtest::FakeObjectStore>(options.storePort);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "demo_api: %s\n", e.what());
        return 1;
    }
    tavtest::FakeObjectStore& store = *storeOwner;
    store.AddAccount("demoAccessId", "demoAccessKey");
    store.AddBucket("demo-bucket");

    httplib::Server server;
    ServeContent(server);
    auto forward = [&api](const httplib::Request& request, httplib::Response& response) {
        Forward(api, request, response);
    };
    server.Get(".*", forward);
    server.Post(".*", forward);

    std::thread watcher([&server, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        server.stop();
    });

    int exit_code = 0;
    if (server.bind_to_port("127.0.0.1", port)) {
        std::printf(
            "demo_api: listening on http://127.0.0.1:%d/ (pupil \"demo\", password \"demo123\")\n",
            port);
        std::printf("demo_api: object store at %s\n", store.endpoint().c_str());
        std::fflush(stdout);
        server.listen_after_bind();
    } else {
        std::fprintf(stderr, "demo_api: cannot listen on 127.0.0.1:%d\n", port);
        exit_code = 1;
    }
    pthread_kill(watcher.native_handle(), SIGUSR2);
    watcher.join();
    for (const std::string& problem : api.problems())
        std::fprintf(stderr, "demo_api: refused: %s\n", problem.c_str());
    return exit_code;
}
