// A scripted stand-in for the cloud engine's vendor library, loaded by the engine loader as the
// real one would be. The folder named by TAV_FAKE_ST_DIR holds its script and its record:
//   script     first line the behaviour, the rest the result text it delivers:
//                now          the result arrives inside stop
//                later <ms>   from another thread, that long after stop
//                twice        inside stop, then a second, different text
//                never        no result
//                start_fail   start answers -1
//                feed_fail    feed answers -1
//   calls.log  one line per call: "new <init>", "start <id> <request>", "feed <bytes>", "stop",
//              "delete"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Callback = int (*)(const void* userData, const char* requestId, int kind, const void* message,
                         int size);

std::mutex g_mutex;
std::vector<std::thread> g_threads;
int g_requests = 0;

struct Request {
    std::string id;
    Callback callback = nullptr;
    const void* userData = nullptr;
    std::string mode;
    int delayMs = 0;
    std::string result;
};
Request g_current;

std::string Dir() {
    const char* dir = std::getenv("TAV_FAKE_ST_DIR");
    return dir ? std::string(dir) + "/" : std::string("./");
}

void Record(const std::string& line) {
    std::ofstream log(Dir() + "calls.log", std::ios::app);
    log << line << "\n";
}

void Deliver(const Request& r, const std::string& text) {
    r.callback(r.userData, r.id.c_str(), 1, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* skegn_new(const char* init) {
    Record(std::string("new ") + init);
    static int engine = 0;
    return &engine;
}

__attribute__((visibility("default"))) int skegn_start(void*, const char* request, char* id,
                                                       Callback callback, const void* userData) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Request r;
    r.id = "req-" + std::to_string(++g_requests);
    r.callback = callback;
    r.userData = userData;
    std::ifstream script(Dir() + "script");
    std::string first;
    std::getline(script, first);
    std::istringstream words(first);
    words >> r.mode >> r.delayMs;
    r.result.assign(std::istreambuf_iterator<char>(script), {});
    Record("start " + r.id + " " + request);
    if (r.mode == "start_fail") return -1;
    std::strncpy(id, r.id.c_str(), 63);
    g_current = r;
    return 0;
}

__attribute__((visibility("default"))) int skegn_feed(void*, const void*, int size) {
    Record("feed " + std::to_string(size));
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_current.mode == "feed_fail" ? -1 : 0;
}

__attribute__((visibility("default"))) int skegn_stop(void*) {
    Record("stop");
    Request r;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        r = g_current;
        g_current = Request();
    }
    if (!r.callback) return 0;
    if (r.mode == "now") {
        Deliver(r, r.result);
    } else if (r.mode == "twice") {
        Deliver(r, r.result);
        Deliver(r, "{\"second\": true}");
    } else if (r.mode == "later") {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_threads.emplace_back([r] {
            std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
            Deliver(r, r.result);
        });
    }
    return 0;
}

__attribute__((visibility("default"))) int skegn_delete(void*) {
    Record("delete");
    // No result may arrive after the engine is gone.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        threads.swap(g_threads);
    }
    for (auto& t : threads) t.join();
    return 0;
}

}  // extern "C"
