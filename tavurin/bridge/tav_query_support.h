#pragma once
// Helpers shared by the request areas of the query handler: running an operation with the
// process's service object, reading parameters the way the requests read them, and writing
// the values that go into answers (JSON texts, numbers, addresses).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_message.h"

class TavRunner;

namespace tav::bridge {

// The parameter message of the score requests.
inline constexpr char kScoreParamError[] = "参数错误，成绩写入失败";
// Answered by a score request whose store wrote nothing, so the page does not take a lost
// result for a saved one.
inline constexpr char kScoreWriteFailed[] = "成绩写入失败";

// An operation that needs the service object; the handler has checked that it exists.
QueryOperation WithRunner(std::function<void(const QueryCall&, TavRunner&)> body);

// Runs the operation; one that ends with an unexpected error is answered with a failure.
void RunAnswering(const QueryCall& call, const std::function<void()>& operation);

// An operation that talks to a server: it runs on the network thread and answers from there, so
// that a slow or stalled server holds up none of the requests and input the UI thread serves
// meanwhile. The service object (QueryCall::Runner) is looked up through its handle when it
// runs: one that is gone by then (the process is ending) is answered kServiceNotReady.
QueryOperation WithRunnerOffTheUiThread(std::function<void(const QueryCall&, TavRunner&)> body);

// A submission: the operation sends to a server and then writes what the reply decides. It runs
// on the query handler's ordered lane, after the submissions posted before it, on a network
// worker, and answers from there.
QueryOperation InOrder(QueryOperation op);
// An operation that reads or changes what the submissions write (result rows, scores, the
// task state): while its browser has submissions on the lane it waits behind them, then runs
// on the UI thread; otherwise it runs at once.
QueryOperation AfterSends(QueryOperation op);

// A request that parses its parameters to a JSON object and hands them to `body`, which
// answers and returns true, or returns false on the first missing or mistyped member (before
// anything is stored); the request then fails with `message`, as for unparsable parameters.
QueryOperation ParsedRequest(
    const char* message,
    std::function<bool(const QueryParams&, const QueryCall&, TavRunner&)> body);
// The same for a request that talks to a server: it runs as WithRunnerOffTheUiThread does.
QueryOperation ParsedRequestOffTheUiThread(
    const char* message,
    std::function<bool(const QueryParams&, const QueryCall&, TavRunner&)> body);

// The answer of a score request: the UUID of the row written (system code page), or the
// write failure when the store wrote nothing (it then returns the empty text).
void AnswerStored(const QueryCall& call, const std::string& uuid);

// Members read without a per-member check: a missing or mistyped int or number is 0.
int32_t IntOr0(const QueryParams& params, const char* name);
double NumberOr0(const QueryParams& params, const char* name);

// The page's UTF-8 text in the system code page, the form the store operations take, and
// back (the form the store operations return).
std::string ToAnsi(const std::string& utf8);
std::string ToUtf8(const std::string& ansi);

// A UTF-8 text as a complete JSON string literal, quotes and escapes included.
std::string JsonQuote(const std::string& utf8);
// A value that the front end expects as a bare JSON number: written unchanged when it is a
// JSON number literal, otherwise as a JSON string, so that the answer stays valid JSON.
std::string JsonNumberText(const std::string& text);
// A double as the default text stream writes it: six significant digits, no trailing zeros.
std::string DefaultDouble(double value);
// An integer text of the page (leading blanks, sign, digits, nothing after); nullopt else.
std::optional<int64_t> ParseDecimal(const std::string& text);

// The relation id of a special test, "<state>@<unit id>": exactly two decimal integers of 32
// bits around one "@" (no blanks, no sign other than "-"); false for any other shape, so that
// nothing is stored from a value the page did not mean.
bool ParseStateAndUnit(const std::string& relationId, int32_t& state, int32_t& unitId);

// The trace lines the Windows build wrote to the debugger: on stderr while $TAV_DEBUG_TRACE is
// set, never into the log file.
void DebugTrace(const std::string& text);

// The base address of the answer-page web server, ending with "/": $TAV_ANSWER_PAGE_URL,
// else a placeholder of the deployment.
std::string AnswerPageBaseUrl();

}  // namespace tav::bridge
