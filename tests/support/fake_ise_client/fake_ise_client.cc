// A scripted stand-in for the speech client's vendor library, loaded by the client loader as the
// real one would be. The folder named by TAV_FAKE_ISE_DIR holds its script and its record; the
// script is read again at every login and session begin. Script lines ("@<k> " in front limits
// a line to the k-th session, counted from 1 over the folder's record):
//   login <code> <code> ...       the result of the first, second, ... login (later ones: 0)
//   begin <code>                  the begin's error code (non-zero: no handle)
//   text <code>                   the result of the text put
//   write <n> <code> <ep> <rec>   the n-th write of the session (the closing one counts):
//                                 result, end-point status, recognition status
//                                 (default 0, 0, 2)
//   result <status> <code> <file> the next result fetch of the session: recognition status,
//                                 error code and the file (in the folder) whose text it returns,
//                                 "-" for none; when the queue is used up a fetch answers no
//                                 text and status 5
//   stall                         a used-up queue answers status 2 instead, for ever
// Record: calls.log, one line per call ("login <params>", "begin <params>", "text <bytes>",
// "write <bytes> <status>", "result", "end <handle>", "logout"), and text.<k>, the reference
// text of the k-th session as it was put.
//
// Like the real library, a returned result text lives in one buffer that the next call
// overwrites, so a caller that keeps the pointer instead of copying reads garbage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
std::string g_result;  // the one result buffer
char g_handle[32];

struct Write {
    int code = 0, ep = 0, rec = 2;
};
struct Result {
    int status = 5, code = 0;
    std::string file;
};
struct Session {
    int number = 0;
    int begin = 0;
    int text = 0;
    std::deque<std::pair<int, Write>> writes;
    std::deque<Result> results;
    bool stall = false;
    int writeCount = 0;
};
Session g_session;

std::string Dir() {
    const char* dir = std::getenv("TAV_FAKE_ISE_DIR");
    return dir ? std::string(dir) + "/" : std::string("./");
}

void Record(const std::string& line) {
    std::ofstream log(Dir() + "calls.log", std::ios::app | std::ios::binary);
    log << line << "\n";
}

int CountRecorded(const std::string& word) {
    std::ifstream log(Dir() + "calls.log");
    int n = 0;
    for (std::string line; std::getline(log, line);)
        if (line.rfind(word + " ", 0) == 0 || line == word) ++n;
    return n;
}

// The script's lines for session `number` (0: lines without a session mark only).
std::vector<std::string> ScriptLines(int number) {
    std::vector<std::string> lines;
    std::ifstream script(Dir() + "script");
    for (std::string line; std::getline(script, line);) {
        if (line.empty()) continue;
        if (line[0] == '@') {
            const size_t space = line.find(' ');
            if (space == std::string::npos || std::atoi(line.c_str() + 1) != number) continue;
            line = line.substr(space + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

void Scribble() { g_result.assign(g_result.size(), 'X'); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int MSPLogin(const char*, const char*, const char* params) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const int attempt = CountRecorded("login");
    Record(std::string("login ") + (params ? params : "(null)"));
    for (const std::string& line : ScriptLines(0)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "login") continue;
        int code = 0;
        for (int i = 0; words >> code; ++i)
            if (i == attempt) return code;
    }
    return 0;
}

__attribute__((visibility("default"))) int MSPLogout() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Record("logout");
    return 0;
}

__attribute__((visibility("default"))) const char* QISESessionBegin(const char* params, const char*,
                                                                    int* errorCode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scribble();
    Session s;
    s.number = CountRecorded("begin") + 1;
    Record(std::string("begin ") + (params ? params : "(null)"));
    for (const std::string& line : ScriptLines(s.number)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "begin") {
            words >> s.begin;
        } else if (word == "text") {
            words >> s.text;
        } else if (word == "write") {
            int n = 0;
            Write w;
            words >> n >> w.code >> w.ep >> w.rec;
            s.writes.emplace_back(n, w);
        } else if (word == "result") {
            Result r;
            words >> r.status >> r.code >> r.file;
            s.results.push_back(r);
        } else if (word == "stall") {
            s.stall = true;
        }
    }
    g_session = s;
    if (errorCode) *errorCode = s.begin;
    if (s.begin != 0) return nullptr;
    std::snprintf(g_handle, sizeof(g_handle), "sid-%d", s.number);
    return g_handle;
}

__attribute__((visibility("default"))) int QISETextPut(const char*, const char* text,
                                                       unsigned int length, const char*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scribble();
    Record("text " + std::to_string(length));
    std::ofstream out(Dir() + "text." + std::to_string(g_session.number), std::ios::binary);
    if (text) out.write(text, length);
    return g_session.text;
}

__attribute__((visibility("default"))) int QISEAudioWrite(const char*, const void*,
                                                          unsigned int length, int audioStatus,
                                                          int* ep, int* rec) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scribble();
    Record("write " + std::to_string(length) + " " + std::to_string(audioStatus));
    const int n = ++g_session.writeCount;
    Write w;
    for (const auto& [at, scripted] : g_session.writes)
        if (at == n) w = scripted;
    if (ep) *ep = w.ep;
    if (rec) *rec = w.rec;
    return w.code;
}

__attribute__((visibility("default"))) const char* QISEGetResult(const char*, unsigned int* length,
                                                                 int* status, int* errorCode) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scribble();
    Record("result");
    Result r;
    if (!g_session.results.empty()) {
        r = g_session.results.front();
        g_session.results.pop_front();
    } else if (g_session.stall) {
        r.status = 2;
    }
    if (status) *status = r.status;
    if (errorCode) *errorCode = r.code;
    if (length) *length = 0;
    if (r.file.empty() || r.file == "-") return nullptr;
    std::ifstream in(Dir() + r.file, std::ios::binary);
    g_result.assign(std::istreambuf_iterator<char>(in), {});
    if (length) *length = static_cast<unsigned int>(g_result.size());
    return g_result.c_str();
}

__attribute__((visibility("default"))) int QISESessionEnd(const char* session, const char*) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Scribble();
    Record(std::string("end ") + (session && *session ? session : "(none)"));
    return 0;
}

}  // extern "C"
