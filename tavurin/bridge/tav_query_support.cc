/*
 * Wraps request bodies into QueryOperation objects and converts the values that pass through them.
 * WithRunner and WithRunnerOffTheUiThread look up the service object when the operation runs and
 * answer kServiceNotReady if it is gone. The parsing variants put a JSON step in front of a body
 * and leave lookup and threading to those two. InOrder and AfterSends set only the order of a
 * finished operation, so they can go around the result of any of these. The text helpers keep
 * answers valid JSON and refuse malformed integers.
 */
#include "tavurin/bridge/tav_query_support.h"

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

QueryOperation WithRunner(std::function<void(const QueryCall&, TavRunner&)> body) {
    QueryOperation op;
    op.needsRunner = true;
    op.run = [body = std::move(body)](const QueryCall& call) {
        // The local shared pointer keeps the service object alive until the body returns, even if
        // its owner lets go of it meanwhile.
        const std::shared_ptr<TavRunner> runner = call.Runner();
        if (!runner) {
            call.Failure(kServiceNotReady);
            return;
        }
        body(call, *runner);
    };
    return op;
}

// The exception text goes to the log only; the page gets the fixed kOperationFailed message.
void RunAnswering(const QueryCall& call, const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        // The callback ignores a second answer, so a failure after a success is harmless.
        TAV_LOG("query %s failed: %s", call.request.c_str(), e.what());
        call.Failure(kOperationFailed);
    } catch (...) {
        TAV_LOG("query %s failed", call.request.c_str());
        call.Failure(kOperationFailed);
    }
}

QueryOperation WithRunnerOffTheUiThread(std::function<void(const QueryCall&, TavRunner&)> body) {
    QueryOperation op;
    op.needsRunner = true;
    op.run = [body = std::move(body)](const QueryCall& call) {
        // Body and call are captured by copy because the task can outlive this lambda. The lookup
        // happens inside the task, so it sees the state at run time, not at posting time.
        auto work = [body, call] {
            const std::shared_ptr<TavRunner> runner = call.Runner();
            if (!runner) {
                call.Failure(kServiceNotReady);
                return;
            }
            RunAnswering(call, [&] { body(call, *runner); });
        };
        // Without a running network thread (the process is ending) the work runs here.
        if (!tav::browser::PostTask(tav::browser::ThreadId::kNetwork, work)) {
            const tav::browser::ScopedThreadStandIn stand_in(tav::browser::ThreadId::kNetwork);
            work();
        }
    };
    return op;
}

QueryOperation InOrder(QueryOperation op) {
    op.order = QueryOrder::kSend;
    return op;
}

QueryOperation AfterSends(QueryOperation op) {
    op.order = QueryOrder::kAfterSends;
    return op;
}

namespace {

using ParsedBody = std::function<bool(const QueryParams&, const QueryCall&, TavRunner&)>;

// The message pointer is stored, not the text, so it must point to storage that outlives the
// operation, such as a literal.
std::function<void(const QueryCall&, TavRunner&)> Parsing(const char* message, ParsedBody body) {
    return [message, body = std::move(body)](const QueryCall& call, TavRunner& runner) {
        auto params = QueryParams::Parse(call.parameters);
        // Parameters that do not parse skip the body. A body that returns false must not have
        // answered, since the failure is sent here.
        if (!params || !body(*params, call, runner)) call.Failure(message);
    };
}

}  // namespace

QueryOperation ParsedRequest(const char* message, ParsedBody body) {
    return WithRunner(Parsing(message, std::move(body)));
}

QueryOperation ParsedRequestOffTheUiThread(const char* message, ParsedBody body) {
    return WithRunnerOffTheUiThread(Parsing(message, std::move(body)));
}

void AnswerStored(const QueryCall& call, const std::string& uuid) {
    if (uuid.empty())
        call.Failure(kScoreWriteFailed);
    else
        call.Success(ToUtf8(uuid));
}

int32_t IntOr0(const QueryParams& params, const char* name) {
    int32_t value = 0;
    return params.GetInt(name, value) ? value : 0;
}

double NumberOr0(const QueryParams& params, const char* name) {
    double value = 0;
    return params.GetNumber(name, value) ? value : 0.0;
}

std::string ToAnsi(const std::string& utf8) { return StringUtil::Utf8ToAnsi(utf8); }
std::string ToUtf8(const std::string& ansi) { return StringUtil::AnsiToUtf8(ansi); }

std::string JsonQuote(const std::string& utf8) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The explicit size carries embedded NUL characters into the writer, which escapes them; a
    // plain C string would end at the first one.
    writer.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

// Accepts exactly one JSON number and nothing else.
struct NumberOnly : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NumberOnly> {
    // Callbacks not overridden below (null, bool, string, object, array) end up here, and false
    // makes the parse fail.
    bool Default() { return false; }
    bool Int(int) { return true; }
    bool Uint(unsigned) { return true; }
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double) { return true; }
};

}  // namespace

std::string JsonNumberText(const std::string& text) {
    if (!text.empty()) {
        rapidjson::Reader reader;
        rapidjson::StringStream stream(text.c_str());
        NumberOnly handler;
        // The parser stops after the first value, so the position check rejects leftovers: "12" is
        // returned bare, while "12abc" stops at 2 of 5 characters and is quoted, as is "012",
        // which stops after the 0.
        if (text.find('\0') == std::string::npos &&
            !reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, handler).IsError() &&
            stream.Tell() == text.size())
            return text;
    }
    return JsonQuote(text);
}

std::string DefaultDouble(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::optional<int64_t> ParseDecimal(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    // strtoll also takes leading blanks; it must have read at least one digit.
    return static_cast<int64_t>(value);
}

bool ParseStateAndUnit(const std::string& relationId, int32_t& state, int32_t& unitId) {
    const std::size_t at = relationId.find('@');
    if (at == std::string::npos) return false;
    auto parse = [](const char* first, const char* last, int32_t& out) {
        // from_chars reports values beyond 32 bits as an error, and ptr must reach the end: "3@45"
        // gives 3 and 45, while "3@4@5" fails because the second part stops at the next "@".
        auto [ptr, ec] = std::from_chars(first, last, out);
        return first != last && ec == std::errc() && ptr == last;
    };
    const char* text = relationId.data();
    // The state is written before the unit id is checked, so callers must ignore both outputs when
    // the result is false.
    return parse(text, text + at, state) && parse(text + at + 1, text + relationId.size(), unitId);
}

void DebugTrace(const std::string& text) {
    // Evaluated once, on the first call; later changes to the setting have no effect.
    static const bool enabled = !tav::Settings().debug_trace.empty();
    if (enabled) std::fprintf(stderr, "%s\n", text.c_str());
}

std::string AnswerPageBaseUrl() {
    const std::string& configured = tav::Settings().answer_page_url;
    std::string url = !configured.empty() ? configured : "http://127.0.0.1/";
    if (url.back() != '/') url += '/';
    return url;
}

}  // namespace tav::bridge
