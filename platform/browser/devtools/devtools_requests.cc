// Requests paused by the protocol's Fetch domain: document loads (the client may cancel them),
// the front end's files (answered from the providers and scheme factories) and native calls
// of the page script.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_load_errors.h"
#include "platform/browser/devtools/devtools_media.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/page_input.h"
#include "platform/browser/devtools/page_policy.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/devtools/server_cors.h"
#include "platform/browser/devtools/web_road_access.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

constexpr char kHttpPrefix[] = "http://webapps/";
constexpr char kSchemePrefix[] = "tavapp://webapps/";
constexpr int kErrFileNotFound = -6;
const NetError kConnectionRefused{-102, "ERR_CONNECTION_REFUSED"};
const NetError kUnsafeRedirect{-311, "ERR_UNSAFE_REDIRECT"};

bool IsWebApps(const std::string& url) {
    return url.compare(0, sizeof kHttpPrefix - 1, kHttpPrefix) == 0;
}

// An address a request goes to the network for (every other kind the browser answers itself).
bool IsNetworkAddress(const std::string& url) {
    UrlParts parts;
    return ParseUrl(url, parts) && (parts.scheme == "http" || parts.scheme == "https" ||
                                    parts.scheme == "ws" || parts.scheme == "wss");
}

// One line for each document load refused for its address; the query is left out.
void ReportUnreachable(const std::string& url) {
    std::fprintf(stderr, "devtools backend: refused %s: the settings name no such address\n",
                 url.substr(0, url.find('?')).c_str());
}

// One line for each request refused to a document of another site; the query is left out
// (it may hold a token).
void ReportRefusal(const std::string& url, const ResourceRequest& request) {
    const std::string referer = request.GetHeader("Referer");
    const std::string from = referer.empty() ? "none" : referer.substr(0, referer.find('?'));
    std::fprintf(
        stderr,
        "devtools backend: refused %s to a document that is not the front end's (referrer %s)\n",
        url.substr(0, url.find('?')).c_str(), from.c_str());
}

// The request of a Fetch.requestPaused event.
ResourceRequest PausedRequest(const rapidjson::Value& request) {
    ResourceRequest r;
    r.url = GetString(request, "url");
    r.method = GetString(request, "method", "GET");
    if (const rapidjson::Value* headers = GetObject(request, "headers")) {
        for (auto it = headers->MemberBegin(); it != headers->MemberEnd(); ++it)
            if (it->value.IsString())
                r.headers.emplace(it->name.GetString(), it->value.GetString());
    }
    return r;
}

std::string RequestBody(const rapidjson::Value& request) {
    std::string body = GetString(request, "postData");
    if (!body.empty()) return body;
    auto entries = request.FindMember("postDataEntries");
    if (entries == request.MemberEnd() || !entries->value.IsArray()) return body;
    for (const auto& entry : entries->value.GetArray())
        body += Base64Decode(GetString(entry, "bytes"));
    return body;
}

// The headers of a served resource, and for a document the page policy's (page_policy.h).
std::string ResponseHeaders(const LoadedResource& resource, bool document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    bool has_type = false;
    w.StartArray();
    if (document) {
        for (const auto& [name, value] : DocumentPolicyHeaders(true)) {
            WriteHeaderEntry(w, name, value);
        }
    }
    for (const auto& [name, value] : resource.response.headers) {
        if (HeaderNameLess()(name, "Content-Type") == HeaderNameLess()("Content-Type", name))
            has_type = true;
        WriteHeaderEntry(w, name, value);
    }
    if (!has_type && !resource.response.mime_type.empty()) {
        WriteHeaderEntry(w, "Content-Type", resource.response.mime_type);
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string HeaderOf(const rapidjson::Value& request, const char* name) {
    const rapidjson::Value* headers = GetObject(request, "headers");
    if (!headers) return "";
    for (auto it = headers->MemberBegin(); it != headers->MemberEnd(); ++it) {
        if (it->value.IsString() && HeaderNameLess()(it->name.GetString(), name) ==
                                        HeaderNameLess()(name, it->name.GetString()))
            return it->value.GetString();
    }
    return "";
}

// The origin ("scheme://host[:port]") of a web address, as the browser compares them; "" for
// an address of any other kind.
std::string WebOrigin(const std::string& url) {
    UrlParts parts;
    if (!ParseUrl(url, parts) || (parts.scheme != "http" && parts.scheme != "https")) return "";
    return parts.scheme + "://" + parts.host + (parts.port.empty() ? "" : ":" + parts.port);
}

// The scheme a redirect's Location leads to, lower case, as the browser reads the header
// (blanks and control characters around it and tabs and line breaks within it dropped); "" for
// a relative address, which keeps the request's own.
std::string RedirectScheme(std::string location) {
    std::erase_if(location, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    std::size_t start = 0;
    while (start < location.size() && static_cast<unsigned char>(location[start]) <= 0x20) ++start;
    const std::size_t colon = location.find(':', start);
    if (colon == std::string::npos || colon == start) return "";
    std::string scheme = location.substr(start, colon - start);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }))
        return "";
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool HeaderIs(const std::string& name, const char* wanted) {
    return HeaderNameLess()(name, wanted) == HeaderNameLess()(wanted, name);
}

// A header of a paused response ("" when it has none).
std::string ResponseHeaderOf(const rapidjson::Value& params, const char* name) {
    auto headers = params.FindMember("responseHeaders");
    if (headers == params.MemberEnd() || !headers->value.IsArray()) return "";
    for (const auto& header : headers->value.GetArray())
        if (HeaderIs(GetString(header, "name"), name)) return GetString(header, "value");
    return "";
}

// A document that runs script or holds frames (HTML, XML, SVG, or no type, which the browser
// sniffs), as opposed to media or files shown as they are: only such a document is answered
// whole by the program, the others stream as they came.
bool IsMarkup(std::string type) {
    type = type.substr(0, type.find(';'));
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    while (!type.empty() && type.front() == ' ') type.erase(0, 1);
    return type.empty() || type == "text/html" || type == "application/xhtml+xml" ||
           type == "text/xml" || type == "application/xml" || type == "image/svg+xml";
}

// What a document in a frame of another origin than its page's may not do: navigate the page
// (the window of the program) itself, whatever it navigates it to. Everything else a frame
// may do stays as the page policy has it.
constexpr char kFrameSandbox[] =
    "sandbox allow-scripts allow-same-origin allow-forms allow-popups "
    "allow-popups-to-escape-sandbox allow-modals allow-storage-access-by-user-activation";

// The headers of a paused response of a document of another site with the page policy's
// (page_policy.h), and for a document in a frame of another origin than its page the frame's
// sandbox too (the browser heeds every security policy given: the stricter wins). A body handed
// over whole is decoded already: its framing headers go.
std::string WithPolicyHeaders(const rapidjson::Value& params, bool whole_body, bool frame_sandbox) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    const auto header = [&w](const std::string& name, const std::string& value) {
        WriteHeaderEntry(w, name, value);
    };
    w.StartArray();
    auto headers = params.FindMember("responseHeaders");
    if (headers != params.MemberEnd() && headers->value.IsArray()) {
        for (const auto& h : headers->value.GetArray()) {
            const std::string name = GetString(h, "name");
            if (name.empty() || (whole_body && (HeaderIs(name, "Content-Encoding") ||
                                                HeaderIs(name, "Content-Length") ||
                                                HeaderIs(name, "Transfer-Encoding"))))
                continue;
            header(name, GetString(h, "value"));
        }
    }
    for (const auto& [name, value] : DocumentPolicyHeaders(false)) header(name, value);
    if (frame_sandbox) header("Content-Security-Policy", kFrameSandbox);
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A request of the front end's documents to a configured server (not a document load): its
// preflight is answered here, and the server's response gets the cross-origin headers for the
// document's origin. True when the request was dealt with; every other request goes on as the
// rest of the backend decides.
bool AnswerServerRequest(CdpConnection* connection, const DevtoolsBrowserPtr& browser,
                         const rapidjson::Value& params, const rapidjson::Value& request,
                         const std::vector<std::string>& server_origins) {
    if (server_origins.empty() || GetString(params, "resourceType") == "Document") return false;
    if (!IsServerAddress(GetString(request, "url"), server_origins)) return false;
    const std::string origin = HeaderOf(request, "Origin");
    if (!IsFrontEndOrigin(origin)) return false;
    const std::string request_id = GetString(params, "requestId");
    if (params.HasMember("responseStatusCode") && !params.HasMember("responseErrorReason")) {
        auto headers = params.FindMember("responseHeaders");
        JsonObject full;
        full.Add("requestId", request_id)
            .Add("responseCode", GetInt(params, "responseStatusCode", 200));
        if (const std::string phrase = GetString(params, "responseStatusText"); !phrase.empty())
            full.Add("responsePhrase", phrase);
        full.Raw("responseHeaders",
                 WithCrossOriginHeaders(headers == params.MemberEnd() ? nullptr : &headers->value,
                                        origin));
        connection->Send("Fetch.continueResponse", full.Text(), browser->session_id());
        return true;
    }
    if (params.HasMember("responseErrorReason")) return false;
    const std::string asked_method = HeaderOf(request, "Access-Control-Request-Method");
    if (GetString(request, "method") != "OPTIONS" || asked_method.empty()) return false;
    connection->Send(
        "Fetch.fulfillRequest",
        JsonObject()
            .Add("requestId", request_id)
            .Add("responseCode", 204)
            .Raw("responseHeaders",
                 PreflightAnswerHeaders(origin, asked_method,
                                        HeaderOf(request, "Access-Control-Request-Headers")))
            .Text(),
        browser->session_id());
    return true;
}

}  // namespace

void DevtoolsPlatform::OnRequestPaused(const DevtoolsBrowserPtr& browser, const CdpMessage& event) {
    const rapidjson::Value& params = *event.value;
    const rapidjson::Value* request = GetObject(params, "request");
    const std::string request_id = GetString(params, "requestId");
    if (!request || request_id.empty()) return;
    if (AnswerServerRequest(connection_.get(), browser, params, *request, options_.server_origins))
        return;
    if (params.HasMember("responseErrorReason") || params.HasMember("responseStatusCode")) {
        OnDocumentResponse(browser, browser->session_id(), params);
        return;
    }
    ResourceRequest r = PausedRequest(*request);
    const std::string frame_id = GetString(params, "frameId");
    const bool document = GetString(params, "resourceType") == "Document";
    DevtoolsFramePtr frame =
        document ? browser->GetOrAddFrame(frame_id, frame_id == browser->target_id())
                 : browser->FindFrame(frame_id);

    if (document) {
        browser->document_requests[frame_id] = r.url;
        // A document of the front end's host renders templates and gets native calls: only
        // the program and the front end's own documents may open one.
        if (IsWebApps(r.url) &&
            !browser->web_documents.MayLoad(r, frame_id == browser->target_id())) {
            ReportRefusal(r.url, r);
            FailRequest(browser->session_id(), request_id, "BlockedByClient");
            return;
        }
        PostTask(ThreadId::kUI, [this, browser, frame, request_id, r] {
            DecideNavigation(browser, frame, request_id, r);
        });
        return;
    }
    UrlParts parts;
    const bool webapps_path = IsWebApps(r.url) && ParseUrl(r.url, parts);
    if (webapps_path && parts.path == kInputReportPath) {
        // Input reports come from the shim of our own documents only, like native calls.
        if (r.method != "POST" || r.GetHeader("Origin") != kWebAppsOrigin || !frame) {
            FailRequest(browser->session_id(), request_id, "AccessDenied");
            return;
        }
        std::string body = RequestBody(*request);
        PostTask(ThreadId::kUI, [this, browser, frame, request_id, body] {
            OnInputReport(browser, frame, request_id, body);
        });
        return;
    }
    if (webapps_path && parts.path == kLeavingCallPath) {
        // The calls a document of the front end made while it was being left; nobody waits
        // for an answer.
        if (r.method != "POST" || r.GetHeader("Origin") != kWebAppsOrigin || !frame) {
            FailRequest(browser->session_id(), request_id, "AccessDenied");
            return;
        }
        connection_->Send("Fetch.fulfillRequest",
                          JsonObject().Add("requestId", request_id).Add("responseCode", 204).Text(),
                          browser->session_id());
        std::string body = RequestBody(*request);
        std::string referer = r.GetHeader("Referer");
        PostTask(ThreadId::kRenderer, [this, browser, frame, body, referer] {
            OnLeavingCalls(browser, frame, body, referer);
        });
        return;
    }
    if (webapps_path && parts.path == kNativeCallPath) {
        // Only the front end's own documents may call: the browser sets Origin itself, so a
        // page of another site cannot pass for one of ours.
        if (r.method != "POST" || r.GetHeader("Origin") != kWebAppsOrigin || !frame) {
            FailRequest(browser->session_id(), request_id, "AccessDenied");
            return;
        }
        std::string body = RequestBody(*request);
        ++browser->native_calls_waiting;
        if (SendNativeCallNow(browser, frame, request_id, body)) return;
        PostTask(ThreadId::kRenderer, [this, browser, frame, request_id, body] {
            OnNativeCall(browser, frame, request_id, body);
        });
        return;
    }
    if (IsWebApps(r.url)) {
        // Files, templates and data go to the front end's documents only. Static files are no
        // exception: the host serves the whole program folder (pupils' recordings, packages),
        // and a page of another site has no business with any of it.
        if (!RequestFromWebApps(r)) {
            ReportRefusal(r.url, r);
            FailRequest(browser->session_id(), request_id, "AccessDenied");
            return;
        }
        PostServe(browser, frame, request_id, r, false);
        return;
    }
    connection_->Send("Fetch.continueRequest", JsonObject().Add("requestId", request_id).Text(),
                      browser->session_id());
}

// A frame of another site or a worker: every request for the front end's host is stopped,
// unless it is a document that a front-end document sends such a frame to. The files and
// templates are for the front end's own documents. Other document loads pass the URL filter (a
// login site hands its token over in the address of a frame).
void DevtoolsPlatform::OnSubTargetRequest(const std::string& session,
                                          const rapidjson::Value& params) {
    const std::string request_id = GetString(params, "requestId");
    const rapidjson::Value* request = GetObject(params, "request");
    if (request_id.empty() || !request) return;
    const ResourceRequest r = PausedRequest(*request);
    const bool document = GetString(params, "resourceType") == "Document";
    DevtoolsBrowserPtr owner;
    std::string type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = sub_targets_.find(session); it != sub_targets_.end()) {
            owner = it->second.owner.lock();
            type = it->second.type;
        }
    }
    if (params.HasMember("responseErrorReason") || params.HasMember("responseStatusCode")) {
        if (owner) {
            OnDocumentResponse(owner, session, params);
        } else {
            connection_->Send("Fetch.continueRequest",
                              JsonObject().Add("requestId", request_id).Text(), session);
        }
        return;
    }
    if (IsWebApps(r.url)) {
        // The front end sends its frame of another site back to one of its documents.
        if (document && type == "iframe" && owner && RequestFromWebApps(r) &&
            owner->web_documents.MayLoad(r, false)) {
            PostTask(ThreadId::kIO, [this, owner, request_id, r, session] {
                ServeRequest(owner, nullptr, request_id, r, true, session);
            });
            return;
        }
        std::fprintf(stderr,
                     "devtools backend: refused %s to a frame of another site or a worker\n",
                     r.url.substr(0, r.url.find('?')).c_str());
        FailRequest(session, request_id, "BlockedByClient");
        return;
    }
    if (!document) {
        connection_->Send("Fetch.continueRequest", JsonObject().Add("requestId", request_id).Text(),
                          session);
        return;
    }
    if (IsNetworkAddress(r.url) && !MayReach(reachable_, r.url)) {
        ReportUnreachable(r.url);
        const DevtoolsFramePtr frame =
            owner ? owner->FindFrame(GetString(params, "frameId")) : nullptr;
        FailRequest(session, request_id, frame ? "Aborted" : "ConnectionRefused");
        TellLoadError(owner, frame, kConnectionRefused, r.url);
        return;
    }
    // Its answer is paused once more, as a document of the page's own frames is.
    PostTask(ThreadId::kIO, [this, session, request_id, url = r.url] {
        GetResourceManager().FilterUrl(url);
        connection_->Send(
            "Fetch.continueRequest",
            JsonObject().Add("requestId", request_id).Add("interceptResponse", true).Text(),
            session);
    });
}

void DevtoolsPlatform::OnDocumentResponse(const DevtoolsBrowserPtr& browser,
                                          const std::string& session,
                                          const rapidjson::Value& params) {
    const std::string request_id = GetString(params, "requestId");
    const rapidjson::Value* request = GetObject(params, "request");
    const std::string url = request ? GetString(*request, "url") : "";
    DevtoolsFramePtr frame = browser->FindFrame(GetString(params, "frameId"));
    const bool main = frame && frame->IsMain();
    // A load that failed is failed the same way and the client hears of it, so it can show its
    // error page.
    if (const std::string reason = GetString(params, "responseErrorReason"); !reason.empty()) {
        // Aborted, the browser shows no error page of its own before the program's.
        FailRequest(session, request_id, frame ? "Aborted" : reason.c_str());
        if (GetString(params, "resourceType") == "Document")
            TellLoadError(browser, frame, NetErrorForReason(reason), url);
        return;
    }
    const int64_t status = GetInt(params, "responseStatusCode");
    if (status >= 300 && status < 400) {
        // A redirect to an address that is not the web's (Chromium's own pages, local files,
        // data): the page stays as it is, a frame shows the error page. The browser would
        // refuse to follow most of them too, but with a page of its own.
        const std::string scheme = RedirectScheme(ResponseHeaderOf(params, "Location"));
        if (!scheme.empty() && scheme != "http" && scheme != "https") {
            std::fprintf(stderr, "devtools backend: refused a redirect of %s to a %s: address\n",
                         url.substr(0, url.find('?')).c_str(), scheme.substr(0, 40).c_str());
            FailRequest(session, request_id, "Aborted");
            if (frame && !main) TellLoadError(browser, frame, kUnsafeRedirect, url);
            return;
        }
    } else if (GetString(params, "resourceType") == "Document") {
        const FramePtr top = browser->GetMainFrame();
        const std::string origin = WebOrigin(url);
        const bool foreign_frame =
            !main && (origin.empty() || !top || WebOrigin(top->GetURL()) != origin);
        if (foreign_frame || IsMarkup(ResponseHeaderOf(params, "Content-Type"))) {
            // The browser takes a document's policies from the answer it is given, not from
            // headers changed on the way: the document is answered anew, with its own body.
            const std::string phrase = GetString(params, "responseStatusText");
            const std::string headers = WithPolicyHeaders(params, true, foreign_frame);
            connection_->Send(
                "Fetch.getResponseBody", JsonObject().Add("requestId", request_id).Text(), session,
                [this, browser, frame, session, request_id, status, phrase, headers,
                 url](const CdpMessage& reply) {
                    if (!reply.ok()) {
                        // Not as it came, then not at all.
                        FailRequest(session, request_id, "Aborted");
                        TellLoadError(browser, frame, NetError{}, url);
                        return;
                    }
                    const std::string body = GetBool(*reply.value, "base64Encoded")
                                                 ? GetString(*reply.value, "body")
                                                 : Base64Encode(GetString(*reply.value, "body"));
                    JsonObject answer;
                    answer.Add("requestId", request_id)
                        .Add("responseCode", status > 0 ? status : 200);
                    if (!phrase.empty()) answer.Add("responsePhrase", phrase);
                    answer.Raw("responseHeaders", headers).Add("body", body);
                    connection_->Send("Fetch.fulfillRequest", answer.Text(), session);
                });
            return;
        }
        // Media and files stream on, with the policy's features off (a video shown as a
        // document gets no picture-in-picture): a going response heeds that much.
        JsonObject answer;
        answer.Add("requestId", request_id)
            .Add("responseCode", status > 0 ? status : 200)
            .Raw("responseHeaders", WithPolicyHeaders(params, false, false));
        if (const std::string phrase = GetString(params, "responseStatusText"); !phrase.empty())
            answer.Add("responsePhrase", phrase);
        connection_->Send("Fetch.continueResponse", answer.Text(), session);
        return;
    }
    connection_->Send("Fetch.continueRequest", JsonObject().Add("requestId", request_id).Text(),
                      session);
}

void DevtoolsPlatform::TellLoadError(const DevtoolsBrowserPtr& browser,
                                     const DevtoolsFramePtr& frame, const NetError& error,
                                     const std::string& url) {
    // A frame the backend does not know is told of nowhere: its error page would replace the
    // page around it.
    if (!browser || !frame) return;
    PostTask(ThreadId::kUI, [browser, frame, error, url] {
        if (auto client = browser->client())
            client->OnLoadError(browser, frame, error.code, error.name, url);
    });
}

void DevtoolsPlatform::OnInputReport(const DevtoolsBrowserPtr& browser,
                                     const DevtoolsFramePtr& frame, const std::string& request_id,
                                     const std::string& body) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const PageInput input = ParsePageInput(body);
    auto client = browser->client();
    std::string answer = "{}";
    int status = 200;
    switch (input.kind) {
        case PageInput::Kind::kNone:
            status = 400;
            break;
        case PageInput::Kind::kKey:
            answer = KeyAnswerJson(client && client->OnPageKeyEvent(browser, input.key));
            break;
        case PageInput::Kind::kMenu: {
            FramePtr f = frame && frame->IsValid() ? frame : nullptr;
            answer = MenuAnswerJson(client && client->OnPageContextMenu(browser, f, input.menu));
            break;
        }
        case PageInput::Kind::kTab: {
            FramePtr f = frame && frame->IsValid() ? frame : nullptr;
            const bool own =
                client && client->OnOpenURLFromTab(browser, f, input.url, input.disposition, true);
            // The page opens the window at once, as the click's own action.
            if (own)
                browser->new_tab = {WithoutFragment(input.url),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(10)};
            answer = TabAnswerJson(own);
            break;
        }
    }
    if (!connection_) return;
    connection_->Send(
        "Fetch.fulfillRequest",
        JsonObject()
            .Add("requestId", request_id)
            .Add("responseCode", status)
            .Raw("responseHeaders",
                 R"([{"name":"Content-Type","value":"application/json; charset=utf-8"},)"
                 R"({"name":"Cache-Control","value":"no-store"}])")
            .Add("body", Base64Encode(answer))
            .Text(),
        browser->session_id());
}

void DevtoolsPlatform::DecideNavigation(const DevtoolsBrowserPtr& browser,
                                        const DevtoolsFramePtr& frame,
                                        const std::string& request_id, ResourceRequest request) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto client = browser->client();
    if (browser->popup_undecided && frame && frame->IsMain()) {
        browser->popup_undecided = false;
        auto opener = browser->opener.lock();
        // A link the client took for a window of its own (a new tab) needs no popup decision.
        const bool own_window =
            opener && opener->new_tab.Take(request.url, std::chrono::steady_clock::now());
        if (!own_window && client &&
            client->OnBeforePopup(opener ? BrowserPtr(opener) : BrowserPtr(browser), request.url)) {
            FailRequest(browser->session_id(), request_id, "BlockedByClient");
            connection_->Send("Target.closeTarget",
                              JsonObject().Add("targetId", browser->target_id()).Text());
            return;
        }
        // Kept: its window may show.
        ShowPageWindow(browser);
    }
    if (client && client->OnBeforeBrowse(browser, frame, request.url)) {
        FailRequest(browser->session_id(), request_id, "BlockedByClient");
        return;
    }
    if (IsWebApps(request.url)) {
        PostServe(browser, frame, request_id, request, true);
        return;
    }
    if (IsNetworkAddress(request.url) && !MayReach(reachable_, request.url)) {
        // The network would refuse it too (the proxy settings): refused here, the frame shows
        // the error page of a connection nobody took.
        ReportUnreachable(request.url);
        FailRequest(browser->session_id(), request_id, frame ? "Aborted" : "ConnectionRefused");
        TellLoadError(browser, frame, kConnectionRefused, request.url);
        return;
    }
    PostTask(ThreadId::kIO, [this, browser, frame, request_id, request] {
        // Other sites load as they are; the URL filter still sees them (the login site hands
        // its token over in a URL). Their answer is paused once more, so that a failed load
        // reaches the client.
        GetResourceManager().FilterUrl(request.url);
        connection_->Send(
            "Fetch.continueRequest",
            JsonObject().Add("requestId", request_id).Add("interceptResponse", true).Text(),
            browser->session_id());
    });
}

void DevtoolsPlatform::PostServe(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                 const std::string& request_id, const ResourceRequest& request,
                                 bool document) {
    Task serve = [this, browser, frame, request_id, request, document] {
        ServeRequest(browser, frame, request_id, request, document);
    };
    if (IsWebAppsTemplate(request.url) && templates_) {
        templates_->Post(std::move(serve));
        return;
    }
    PostTask(ThreadId::kIO, std::move(serve));
}

void DevtoolsPlatform::ServeRequest(const DevtoolsBrowserPtr& browser,
                                    const DevtoolsFramePtr& frame, const std::string& request_id,
                                    ResourceRequest request, bool document,
                                    const std::string& session) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    const std::string& paused_in = session.empty() ? browser->session_id() : session;
    // The scheme answers byte ranges (media seeking); the http provider answers whole files.
    ResourceRequest scheme_request = request;
    scheme_request.url = kSchemePrefix + request.url.substr(sizeof kHttpPrefix - 1);
    const bool ranged = !request.GetHeader("Range").empty();
    LoadedResource resource;
    UrlParts parts;
    if (!document && ParseUrl(request.url, parts) && IsMediaPath(parts.path)) {
        // Media goes in chunks, each asked for by the player with the next range.
        ResourceRequest chunk_request = scheme_request;
        const std::string range = request.GetHeader("Range");
        int64_t total = -1;
        if (SuffixRangeLength(range) > kMediaChunkBytes) {
            // The last N bytes start where only the file's size tells: one byte asked for
            // first gives it.
            ResourceRequest probe = scheme_request;
            probe.headers.erase("Range");
            probe.headers.emplace("Range", "bytes=0-0");
            LoadedResource first = LoadResource(browser, frame, probe);
            auto content_range = first.response.headers.find("Content-Range");
            if (first.handled && first.response.status == 206 &&
                content_range != first.response.headers.end())
                total = ContentRangeTotal(content_range->second);
        }
        chunk_request.headers.erase("Range");
        chunk_request.headers.emplace("Range", CappedRangeHeader(range, kMediaChunkBytes, total));
        resource = LoadResource(browser, frame, chunk_request);
        if (resource.handled) CutPartialAnswer(resource, kMediaChunkBytes);
        if (resource.handled && !ShapeMediaAnswer(resource, ranged)) resource = {};
    }
    if (!resource.handled)
        resource = LoadResource(browser, frame, ranged ? scheme_request : request);
    if (!resource.handled)
        resource = LoadResource(browser, frame, ranged ? request : scheme_request);
    if (!resource.handled) {
        FailRequest(paused_in, request_id, "Failed");
        if (document && frame) {
            // A document of ours that does not exist: the client may show its error page.
            PostTask(ThreadId::kUI, [browser, frame, url = request.url] {
                if (auto client = browser->client())
                    client->OnLoadError(browser, frame, kErrFileNotFound, "ERR_FILE_NOT_FOUND",
                                        url);
            });
        }
        return;
    }
    JsonObject params;
    params.Add("requestId", request_id)
        .Add("responseCode", resource.response.status > 0 ? resource.response.status : 200)
        .Raw("responseHeaders", ResponseHeaders(resource, document))
        .Add("body", Base64Encode(resource.body));
    if (!resource.response.status_text.empty())
        params.Add("responsePhrase", resource.response.status_text);
    connection_->Send("Fetch.fulfillRequest", params.Text(), paused_in);
}

void DevtoolsPlatform::FailRequest(const std::string& session_id, const std::string& request_id,
                                   const char* reason) {
    connection_->Send("Fetch.failRequest",
                      JsonObject().Add("requestId", request_id).Add("errorReason", reason).Text(),
                      session_id);
}

}  // namespace tav::browser::devtools

namespace tav::browser::devtools {

void DevtoolsPlatform::OnFrameErrorPage(const DevtoolsBrowserPtr& browser,
                                        const rapidjson::Value& frame) {
    // The browser's own error page in a frame (a load the frame's answer made fail after it was
    // seen, such as one a page of another site forbids framing): the frame shows the program's
    // instead. The page's main frame goes by its own rules (see OnTargetInfo).
    if (GetString(frame, "url").rfind("chrome-error:", 0) != 0) return;
    DevtoolsFramePtr f = browser->FindFrame(GetString(frame, "id"));
    if (!f || f->IsMain()) return;
    const std::string failed = GetString(frame, "unreachableUrl");
    TellLoadError(browser, f, NetError{}, failed.empty() ? GetString(frame, "url") : failed);
}

}  // namespace tav::browser::devtools
