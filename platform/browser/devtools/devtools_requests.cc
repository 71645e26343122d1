// Requests paused by the protocol's Fetch domain: document loads (the client may cancel them),
// the front end's files (answered from the providers and scheme factories) and native calls
// of the page script.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

bool IsWebApps(const std::string& url) {
    return url.compare(0, sizeof kHttpPrefix - 1, kHttpPrefix) == 0;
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
            w.StartObject();
            w.Key("name");
            w.String(name.c_str());
            w.Key("value");
            w.String(value.c_str());
            w.EndObject();
        }
    }
    for (const auto& [name, value] : resource.response.headers) {
        if (HeaderNameLess()(name, "Content-Type") == HeaderNameLess()("Content-Type", name))
            has_type = true;
        w.StartObject();
        w.Key("name");
        w.String(name.c_str());
        w.Key("value");
        w.String(value.c_str());
        w.EndObject();
    }
    if (!has_type && !resource.response.mime_type.empty()) {
        w.StartObject();
        w.Key("name");
        w.String("Content-Type");
        w.Key("value");
        w.String(resource.response.mime_type.c_str());
        w.EndObject();
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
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

// The headers of a paused response with the page policy's for a document of another site.
std::string WithPolicyHeaders(const rapidjson::Value& params, bool whole_body) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    auto headers = params.FindMember("responseHeaders");
    if (headers != params.MemberEnd() && headers->value.IsArray()) {
        for (const auto& header : headers->value.GetArray()) {
            const std::string name = GetString(header, "name");
            // A body handed over whole is decoded already.
            if (name.empty() || (whole_body && (HeaderIs(name, "Content-Encoding") ||
                                                HeaderIs(name, "Content-Length") ||
                                                HeaderIs(name, "Transfer-Encoding"))))
                continue;
            w.StartObject();
            w.Key("name");
            w.String(name.c_str());
            w.Key("value");
            w.String(GetString(header, "value").c_str());
            w.EndObject();
        }
    }
    for (const auto& [name, value] : DocumentPolicyHeaders(false)) {
        w.StartObject();
        w.Key("name");
        w.String(name.c_str());
        w.Key("value");
        w.String(value.c_str());
        w.EndObject();
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The answer to a document of another site (paused at the response stage): it goes on as it
// came, with the page policy (page_policy.h) added; a load that failed is failed the same way and
// the client hears of it, so it can show its error page.
void OnResponsePaused(CdpConnection* connection, const DevtoolsBrowserPtr& browser,
                      const rapidjson::Value& params, const std::string& url) {
    const std::string request_id = GetString(params, "requestId");
    const std::string reason = GetString(params, "responseErrorReason");
    if (reason.empty()) {
        const int status = GetInt(params, "responseStatusCode", 200);
        if (GetString(params, "resourceType") == "Document" && (status < 300 || status > 399) &&
            IsMarkup(ResponseHeaderOf(params, "Content-Type"))) {
            // Answered here with the page policy added to what the server sent (page_policy.h):
            // headers changed on a response that goes on are not all heeded (its security
            // policy is not), those of an answer are.
            const std::string session = browser->session_id();
            const std::string headers = WithPolicyHeaders(params, true);
            const std::string phrase = GetString(params, "responseStatusText");
            connection->Send(
                "Fetch.getResponseBody", JsonObject().Add("requestId", request_id).Text(), session,
                [connection, session, request_id, status, headers, phrase](const CdpMessage& body) {
                    if (!body.ok()) {
                        connection->Send("Fetch.failRequest",
                                         JsonObject()
                                             .Add("requestId", request_id)
                                             .Add("errorReason", "Failed")
                                             .Text(),
                                         session);
                        return;
                    }
                    const std::string text = GetString(*body.value, "body");
                    JsonObject answer;
                    answer.Add("requestId", request_id)
                        .Add("responseCode", status)
                        .Raw("responseHeaders", headers)
                        .Add("body",
                             GetBool(*body.value, "base64Encoded") ? text : Base64Encode(text));
                    if (!phrase.empty()) answer.Add("responsePhrase", phrase);
                    connection->Send("Fetch.fulfillRequest", answer.Text(), session);
                });
            return;
        }
        if (GetString(params, "resourceType") == "Document" && (status < 300 || status > 399)) {
            // Media and files stream on, with the policy's features off (a video shown as a
            // document gets no picture-in-picture): a going response heeds that much.
            JsonObject answer;
            answer.Add("requestId", request_id)
                .Add("responseCode", status)
                .Raw("responseHeaders", WithPolicyHeaders(params, false));
            if (const std::string phrase = GetString(params, "responseStatusText"); !phrase.empty())
                answer.Add("responsePhrase", phrase);
            connection->Send("Fetch.continueResponse", answer.Text(), browser->session_id());
            return;
        }
        connection->Send("Fetch.continueRequest", JsonObject().Add("requestId", request_id).Text(),
                         browser->session_id());
        return;
    }
    connection->Send("Fetch.failRequest",
                     JsonObject().Add("requestId", request_id).Add("errorReason", reason).Text(),
                     browser->session_id());
    if (GetString(params, "resourceType") != "Document") return;
    DevtoolsFramePtr frame = browser->FindFrame(GetString(params, "frameId"));
    const NetError error = NetErrorForReason(reason);
    PostTask(ThreadId::kUI, [browser, frame, error, url] {
        if (auto client = browser->client())
            client->OnLoadError(browser, frame, error.code, error.name, url);
    });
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
        OnResponsePaused(connection_.get(), browser, params, GetString(*request, "url"));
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
    if (webapps_path && parts.path == kNativeCallPath) {
        // Only the front end's own documents may call: the browser sets Origin itself, so a
        // page of another site cannot pass for one of ours.
        if (r.method != "POST" || r.GetHeader("Origin") != kWebAppsOrigin || !frame) {
            FailRequest(browser->session_id(), request_id, "AccessDenied");
            return;
        }
        std::string body = RequestBody(*request);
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
    if (IsWebApps(r.url)) {
        DevtoolsBrowserPtr owner;
        std::string type;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = sub_targets_.find(session); it != sub_targets_.end()) {
                owner = it->second.owner.lock();
                type = it->second.type;
            }
        }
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
    PostTask(ThreadId::kIO, [this, session, request_id, url = r.url] {
        GetResourceManager().FilterUrl(url);
        connection_->Send("Fetch.continueRequest", JsonObject().Add("requestId", request_id).Text(),
                          session);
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
    }
    if (client && client->OnBeforeBrowse(browser, frame, request.url)) {
        FailRequest(browser->session_id(), request_id, "BlockedByClient");
        return;
    }
    if (IsWebApps(request.url)) {
        PostServe(browser, frame, request_id, request, true);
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
