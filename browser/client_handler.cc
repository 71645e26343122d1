#include "browser/client_handler.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "browser/console_log.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/app_browser_calls.h"

namespace tavclient {

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;

namespace {

std::string AsciiLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Stands for the items the browser puts into its own context menu.
constexpr int kBrowserMenuPlaceholder = -1;

// A page's text for one line of the console log: its line breaks are written as escapes, so
// that a page cannot write lines that look like the log's own ("Source: ", the separator).
// Line feed, carriage return, vertical tab and form feed, and in UTF-8 the next-line, line and
// paragraph separators.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\v':
                out += "\\v";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        const auto byte = [&](std::size_t at) {
            return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
        };
        if (byte(i) == 0xC2 && byte(i + 1) == 0x85) {
            out += "\\u0085";
            ++i;
        } else if (byte(i) == 0xE2 && byte(i + 1) == 0x80 &&
                   (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
            out += byte(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

ClientHandler::ClientHandler(Options options) : options_(std::move(options)) {}

bool ClientHandler::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                             tav::browser::ProcessId source,
                                             const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!message) return false;
    if (options_.query_router &&
        options_.query_router->OnProcessMessageReceived(browser, frame, source, message))
        return true;
    if (options_.message_router &&
        options_.message_router->OnProcessMessageReceived(browser, frame, source, message))
        return true;
    if (message->GetName() == kFocusedNodeChangedMessage) {
        focus_on_editable_ = message->GetArgumentList().GetBool(0);
        return true;
    }
    return false;
}

tav::browser::ProcessMessagePtr ClientHandler::OnSyncProcessMessageReceived(
    const BrowserPtr& browser, const FramePtr& frame,
    const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!options_.runner) return nullptr;
    return tav::bridge::RunAppCallFromRenderer(browser, frame, message, *options_.runner);
}

bool ClientHandler::OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame,
                                   const std::string&) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (options_.query_router) options_.query_router->OnBeforeBrowse(browser, frame);
    return false;
}

bool ClientHandler::OnProtocolExecution(const BrowserPtr&, const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    return ProtocolHandledExternally(url);
}

bool ClientHandler::OnBeforePopup(const BrowserPtr&, const std::string& target_url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const bool debug = options_.debug_mode && options_.debug_mode();
    switch (DecidePopup(target_url, debug, options_.popup_policy)) {
        case PopupAction::kOpenInApp:
        case PopupAction::kOpenInAppWithControls:
            return false;
        case PopupAction::kOpenExternal:
            if (options_.open_external) options_.open_external(target_url);
            return true;
        case PopupAction::kCancel:
            return true;
    }
    return true;
}

bool ClientHandler::OnOpenURLFromTab(const BrowserPtr&, const FramePtr&, const std::string&,
                                     int disposition, bool) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // A window with browser controls is for debug mode only; otherwise the link is a window of
    // the page like any other, which the popup rule decides on.
    return options_.debug_mode && options_.debug_mode() && NewTabOpensWindow(disposition);
}

void ClientHandler::OnLoadError(const BrowserPtr& browser, const FramePtr& frame, int error_code,
                                const std::string& error_text, const std::string& failed_url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (LoadErrorIgnored(error_code, frame ? frame->GetURL() : std::string())) return;
    ShowLoadErrorPage(browser, frame, failed_url, error_code, error_text);
}

void ClientHandler::ShowLoadErrorPage(const BrowserPtr& browser, const FramePtr& frame,
                                      const std::string& failed_url, int error_code,
                                      const std::string& error_text) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!options_.load_url) return;
    // The error page replaces the frame that failed; the page around a sub-frame stays.
    auto load = [&](const std::string& url) {
        if (frame && !frame->IsMain() && options_.load_frame_url) {
            options_.load_frame_url(frame, url);
        } else {
            options_.load_url(browser, url);
        }
    };
    // The single-sign-on frame of the front end has its own error page. It is rendered here
    // and shown as a data: document, whose origin is opaque: the page describes a load of
    // another site and gets no native functions, no templates and no served data.
    const std::string page =
        frame && frame->GetName() == kSsoFrameName ? "load_error_sso.tpl" : "load_error.tpl";
    const std::string path =
        (options_.front_end_dir.empty() ? options_.app_dir + "web/" : options_.front_end_dir) +
        page;
    std::error_code ec;
    std::string html;
    if (std::filesystem::is_regular_file(path, ec) && !failed_url.empty() &&
        options_.render_template) {
        try {
            html =
                options_.render_template(path, LoadErrorQuery(failed_url, error_code, error_text));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavclientedu: error page %s failed: %s\n", page.c_str(),
                         e.what());
            html.clear();
        }
    }
    if (html.empty()) {
        load(LoadErrorPageUrl(LoadErrorFallbackHtml(failed_url, error_code, error_text), "utf-8"));
        return;
    }
    // The rendered page is served as the resource road serves templates: its own markup
    // names its character set.
    load(LoadErrorPageUrl(html, ""));
}

void ClientHandler::OnCertificateError(const BrowserPtr& browser, int error_code,
                                       const std::string& request_url,
                                       const tav::browser::CertificateInfo& info) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!browser) return;
    ShowLoadErrorPage(browser, browser->GetMainFrame(), request_url, error_code,
                      CertificateTable(info));
}

void ClientHandler::OnLoadEnd(const BrowserPtr& browser, const FramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const std::string& host = options_.operator_login_host;
    if (host.empty() || !frame || !frame->IsMain() || !options_.run_script) return;
    if (frame->GetURL().find(host) == std::string::npos) return;
    options_.run_script(browser, kOperatorLoginScript);
}

PluginInfoVisitor::PluginInfoVisitor(BrowserPtr browser, Loader load)
    : browser_(std::move(browser)), load_(std::move(load)), html_(kPluginInfoHead) {}

PluginInfoVisitor::~PluginInfoVisitor() {
    html_ += kPluginInfoEnd;
    // A data: document, not a page of the front end's host: the plugins' texts come from
    // outside and the page needs no native access.
    if (load_ && browser_) load_(browser_, LoadErrorPageUrl(html_, "utf-8"));
}

bool PluginInfoVisitor::Visit(const PluginInfo& plugin) {
    html_ += PluginInfoEntry(plugin);
    return true;
}

void ClientHandler::ShowPluginInfoPage(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto visitor = std::make_shared<PluginInfoVisitor>(browser, options_.load_url);
    if (options_.list_plugins) {
        for (const PluginInfo& plugin : options_.list_plugins())
            if (!visitor->Visit(plugin)) break;
    }
}

bool ClientHandler::OnPreKeyEvent(const BrowserPtr& browser, const KeyEvent& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const bool debug = options_.debug_mode && options_.debug_mode();
    const KeyAction action = DecideKey(event, debug, options_.key_settings);
    switch (action) {
        case KeyAction::kNone:
        case KeyAction::kSwallow:
            break;
        case KeyAction::kShowDevTools:
            if (options_.show_devtools) options_.show_devtools(browser, 0, 0);
            break;
        case KeyAction::kDebugOn:
        case KeyAction::kDebugOff: {
            const bool on = action == KeyAction::kDebugOn;
            if (options_.set_debug_mode) options_.set_debug_mode(on);
            if (options_.show_message)
                options_.show_message(DebugModeMessage(on), kDebugMessageCaption);
            break;
        }
        case KeyAction::kRunVerifyScript:
            if (browser && browser->GetMainFrame() && options_.run_script)
                options_.run_script(browser, kVerifyScript);
            break;
    }
    return KeySwallowed(action);
}

std::vector<MenuItem> ClientHandler::OnBeforeContextMenu(int type_flags,
                                                         std::vector<MenuItem> model) const {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    const bool debug = options_.debug_mode && options_.debug_mode();
    return DecideContextMenu(debug, type_flags, std::move(model));
}

bool ClientHandler::OnContextMenuCommand(const BrowserPtr& browser, int command_id, int x, int y) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    switch (DecideMenuCommand(command_id)) {
        case MenuCommand::kNotHandled:
            return false;
        case MenuCommand::kShowDevTools:
            if (options_.show_devtools) options_.show_devtools(browser, 0, 0);
            return true;
        case MenuCommand::kCloseDevTools:
            if (options_.close_devtools) options_.close_devtools(browser);
            return true;
        case MenuCommand::kInspectElement:
            if (options_.show_devtools) options_.show_devtools(browser, x, y);
            return true;
        case MenuCommand::kPluginInfo:
            ShowPluginInfoPage(browser);
            return true;
    }
    return false;
}

void ClientHandler::OnAfterCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (main_browser_id_ == 0 && browser) main_browser_id_ = browser->GetIdentifier();
}

void ClientHandler::OnBeforeClose(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (options_.query_router) options_.query_router->OnBeforeClose(browser);
    const bool main_window = browser && browser->GetIdentifier() == main_browser_id_;
    if (options_.on_closed) options_.on_closed(browser, main_window);
}

void ClientHandler::OnRenderProcessTerminated(const BrowserPtr& browser, bool page_crashed) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (options_.query_router) options_.query_router->OnRenderProcessTerminated(browser);
    // A crash on another site brings the program back to its start page. So does a crash of
    // the start page itself: its document is gone, and the pupil would be left on a page with
    // no way back. A start page that keeps crashing is loaded again only after a pause, during
    // which the front end's error page names it (in place of the browser's own crash page, which
    // links to an outside site), so that it cannot keep the machine busy in a loop.
    const std::string& start = options_.startup_url;
    if (!browser || !options_.load_url) return;
    const auto frame = browser->GetMainFrame();
    const std::string url = frame ? frame->GetURL() : std::string();
    const bool has_start = !start.empty() && start != "chrome://crash";
    if (has_start && !url.empty() && AsciiLower(url).rfind(AsciiLower(start), 0) != 0) {
        if (page_crashed)
            TAV_LOG(
                "the renderer of the page %s ended (crashed or killed); the start page is "
                "loaded again",
                tav::AddressForLog(url).c_str());
        options_.load_url(browser, start);
        return;
    }
    // A page whose document lives on (only the program's renderer process was started again)
    // stays.
    if (!page_crashed) return;
    if (!has_start || url.empty()) {
        TAV_LOG("the renderer of the page %s ended (crashed or killed); the error page shows",
                tav::AddressForLog(url).c_str());
        ShowLoadErrorPage(browser, frame, url, kRendererCrashedError, kRendererCrashedErrorText);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    while (!start_page_crashes_.empty() && now - start_page_crashes_.front() > kCrashWindow)
        start_page_crashes_.pop_front();
    start_page_crashes_.push_back(now);
    if (start_page_crashes_.size() <= kCrashReloads) {
        TAV_LOG("the renderer of the start page %s ended (crashed or killed); it is loaded again",
                tav::AddressForLog(url).c_str());
        options_.load_url(browser, start);
        return;
    }
    TAV_LOG(
        "the renderer of the start page %s ended (crashed or killed) %zu times within %lld s; "
        "the error page shows, and the start page is loaded again in %lld s",
        tav::AddressForLog(url).c_str(), start_page_crashes_.size(),
        static_cast<long long>(kCrashWindow.count()),
        static_cast<long long>(options_.crash_pause.count() / 1000));
    ShowLoadErrorPage(browser, frame, url, kRendererCrashedError, kRendererCrashedErrorText);
    const auto load = options_.load_url;
    tav::browser::PostDelayedTask(
        tav::browser::ThreadId::kUI,
        [browser, start, load] {
            if (browser->IsValid()) load(browser, start);
        },
        options_.crash_pause);
}

bool ClientHandler::OnPageKeyEvent(const BrowserPtr& browser,
                                   const tav::browser::KeyEventInfo& event) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    KeyEvent key;
    switch (event.type) {
        case tav::browser::KeyEventInfo::Type::kRawDown:
            key.type = KeyEvent::Type::kRawDown;
            break;
        case tav::browser::KeyEventInfo::Type::kDown:
            key.type = KeyEvent::Type::kDown;
            break;
        case tav::browser::KeyEventInfo::Type::kUp:
            key.type = KeyEvent::Type::kUp;
            break;
        case tav::browser::KeyEventInfo::Type::kChar:
            key.type = KeyEvent::Type::kChar;
            break;
    }
    key.chord = KeyChord{event.key_code, event.ctrl, event.shift, event.alt};
    key.focus_on_editable = event.focus_on_editable;
    return OnPreKeyEvent(browser, key);
}

bool ClientHandler::OnPageContextMenu(const BrowserPtr&, const FramePtr&,
                                      const tav::browser::ContextMenuInfo& menu) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The browser's own menu stands for the model; the developer entries cannot be added to
    // it, so the decision is only whether a menu shows at all.
    return !OnBeforeContextMenu(menu.type_flags, {MenuItem{kBrowserMenuPlaceholder, ""}}).empty();
}

void ClientHandler::OnConsoleMessage(const BrowserPtr&, const std::string& message,
                                     const std::string& source, int line) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (options_.console_log_path.empty()) return;
    // A block that cannot be written is lost, and the loss is told (ConsoleLogFile).
    const std::string block = "Message: " + OneLine(message) + "\r\nSource: " + OneLine(source) +
                              "\r\nLine: " + std::to_string(line) +
                              "\r\n-----------------------\r\n";
    ConsoleLogFile::ForPath(options_.console_log_path)->Append(block);
}

}  // namespace tavclient
