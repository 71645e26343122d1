#include "browser/main_context.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "browser/startup.h"
#include "common/app_paths.h"
#include "common/file_util.h"
#include "common/settings/program_settings.h"

namespace tavclient {

namespace {

MainContext* g_main_context = nullptr;

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

bool ParseCssColor(const std::string& input, uint32_t* argb) {
    std::string text;
    for (char c : Trim(input))
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, uint32_t> kNames = {
        {"black", 0xFF000000}, {"white", 0xFFFFFFFF},  {"red", 0xFFFF0000},
        {"green", 0xFF008000}, {"blue", 0xFF0000FF},   {"gray", 0xFF808080},
        {"grey", 0xFF808080},  {"yellow", 0xFFFFFF00}, {"transparent", 0x00000000}};
    if (auto it = kNames.find(text); it != kNames.end()) {
        *argb = it->second;
        return true;
    }
    if (!text.empty() && text[0] == '#') {
        const std::string hex = text.substr(1);
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        if (hex.size() == 3) {
            uint32_t v = 0xFF000000;
            for (int i = 0; i < 3; ++i) {
                const uint32_t d = std::stoul(hex.substr(i, 1), nullptr, 16);
                v |= (d * 17) << (16 - 8 * i);
            }
            *argb = v;
            return true;
        }
        if (hex.size() == 6) {
            *argb = 0xFF000000 | std::stoul(hex, nullptr, 16);
            return true;
        }
        return false;
    }
    const bool rgba = text.rfind("rgba(", 0) == 0;
    if ((rgba || text.rfind("rgb(", 0) == 0) && text.back() == ')') {
        std::stringstream in(text.substr(rgba ? 5 : 4, text.size() - (rgba ? 6 : 5)));
        std::string part;
        double values[4] = {0, 0, 0, 1};
        int count = 0;
        while (std::getline(in, part, ',') && count < 4) {
            char* end = nullptr;
            const std::string p = Trim(part);
            values[count] = std::strtod(p.c_str(), &end);
            if (p.empty() || *end) return false;
            ++count;
        }
        if (count != (rgba ? 4 : 3)) return false;
        auto byte = [](double v) {
            return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
        };
        *argb = (byte(values[3] * 255) << 24) | (byte(values[0]) << 16) | (byte(values[1]) << 8) |
                byte(values[2]);
        return true;
    }
    return false;
}

MainContext* MainContext::Get() { return g_main_context; }
MainContext::MainContext() { g_main_context = this; }
MainContext::~MainContext() {
    if (g_main_context == this) g_main_context = nullptr;
}

MainContextImpl::MainContextImpl(const tav::browser::CommandLine& command_line,
                                 bool terminate_when_all_windows_closed)
    : command_line_(command_line),
      terminate_when_all_windows_closed_(terminate_when_all_windows_closed),
      main_url_(kMainUrl) {
    if (command_line_.HasSwitch("background-color"))
        ParseCssColor(command_line_.GetSwitchValue("background-color"), &background_color_);
}

// Beside the program's log in the data folder: the working folder may be any folder the
// program was started from (a source tree, the pupil's home), which is no place for a log.
std::string MainContextImpl::GetConsoleLogPath() {
    return tav::OsPath(GetAppDirectory()) + "console.log";
}

std::string MainContextImpl::GetDownloadPath(const std::string& file_name) {
    std::string documents;
    if (const char* xdg = tav::SystemVariable("XDG_DOCUMENTS_DIR"); xdg && *xdg) {
        documents = xdg;
    } else if (const char* home = tav::SystemVariable("HOME"); home && *home) {
        documents = std::string(home) + "/Documents";
    } else {
        return "";
    }
    std::error_code ec;
    std::filesystem::create_directories(documents, ec);
    return WithSlash(documents) + file_name;
}

std::string MainContextImpl::GetAppWorkingDirectory() {
    std::error_code ec;
    const std::string dir = std::filesystem::current_path(ec).string();
    return ec || dir.empty() ? "" : WithSlash(dir);
}

std::string MainContextImpl::GetAppDirectory() {
    if (app_dir_.empty()) app_dir_ = WithSlash(tav::ProgramDir());
    return app_dir_;
}

void MainContextImpl::PopulateSettings(FrameworkSettings* settings) {
    settings->multi_threaded_message_loop = command_line_.HasSwitch("multi-threaded-message-loop");
    if (command_line_.HasSwitch("off-screen-rendering-enabled"))
        settings->windowless_rendering_enabled = true;
    settings->background_color = background_color_;
    settings->locale = "zh-CN";
    settings->cache_path = GetAppDirectory() + "cache";
    settings->user_agent = "tavurin_pc";
}

void MainContextImpl::PopulateBrowserSettings(BrowserSettings* settings) {
    if (command_line_.HasSwitch("off-screen-frame-rate"))
        settings->windowless_frame_rate =
            std::atoi(command_line_.GetSwitchValue("off-screen-frame-rate").c_str());
}

void MainContextImpl::PopulateOsrSettings(OsrSettings* settings) {
    settings->transparent = command_line_.HasSwitch("transparent-painting-enabled");
    settings->show_update_rect = command_line_.HasSwitch("show-update-rect");
    settings->bg_color = background_color_;
}

bool MainContextImpl::Initialize(const std::function<bool()>& start_framework,
                                 RootWindowManager::Environment environment) {
    if (start_framework && !start_framework()) return false;
    root_window_manager_ = std::make_unique<RootWindowManager>(terminate_when_all_windows_closed_,
                                                               std::move(environment));
    initialized_ = true;
    return true;
}

void MainContextImpl::Shutdown(const std::function<void()>& stop_framework) {
    root_window_manager_.reset();
    if (stop_framework) stop_framework();
    shutdown_ = true;
}

}  // namespace tavclient
