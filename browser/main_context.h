#pragma once
// The browser process's one object that knows the program's paths, its main URL and the
// browser's configuration, and that owns the root window manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/root_window_manager.h"
#include "platform/browser/command_line.h"

namespace tavclient {

// What the browser is started with.
struct FrameworkSettings {
    bool multi_threaded_message_loop = false;
    bool windowless_rendering_enabled = false;
    uint32_t background_color = 0;
    std::string locale;
    std::string cache_path;
    std::string user_agent;
};
struct BrowserSettings {
    int windowless_frame_rate = 0;  // 0: the browser's own
};
struct OsrSettings {
    bool transparent = false;
    bool show_update_rect = false;
    uint32_t bg_color = 0;
};

// A CSS colour as 0xAARRGGBB: "#rgb", "#rrggbb", "rgb(r, g, b)", "rgba(r, g, b, a)" and the
// basic colour names; false (and the value untouched) for anything else.
bool ParseCssColor(const std::string& text, uint32_t* argb);

class MainContext {
  public:
    static MainContext* Get();
    MainContext(const MainContext&) = delete;
    MainContext& operator=(const MainContext&) = delete;
    virtual ~MainContext();

    virtual std::string GetConsoleLogPath() = 0;
    virtual std::string GetDownloadPath(const std::string& file_name) = 0;
    virtual std::string GetAppWorkingDirectory() = 0;
    virtual std::string GetAppDirectory() = 0;
    virtual std::string GetMainURL() = 0;
    virtual uint32_t GetBackgroundColor() = 0;
    virtual void PopulateSettings(FrameworkSettings* settings) = 0;
    virtual void PopulateBrowserSettings(BrowserSettings* settings) = 0;
    virtual void PopulateOsrSettings(OsrSettings* settings) = 0;
    virtual RootWindowManager* GetRootWindowManager() = 0;

  protected:
    MainContext();
};

class MainContextImpl : public MainContext {
  public:
    MainContextImpl(const tav::browser::CommandLine& command_line,
                    bool terminate_when_all_windows_closed);

    // "console.log" in the data folder, as the operating system takes the path.
    std::string GetConsoleLogPath() override;
    // The user's documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents), "/" and the name;
    // "" when there is no home folder.
    std::string GetDownloadPath(const std::string& file_name) override;
    std::string GetAppWorkingDirectory() override;
    // The program folder (data folder) with a trailing "/", kept after the first success.
    std::string GetAppDirectory() override;
    std::string GetMainURL() override { return main_url_; }
    uint32_t GetBackgroundColor() override { return background_color_; }
    void PopulateSettings(FrameworkSettings* settings) override;
    void PopulateBrowserSettings(BrowserSettings* settings) override;
    void PopulateOsrSettings(OsrSettings* settings) override;
    RootWindowManager* GetRootWindowManager() override { return root_window_manager_.get(); }

    // Starts the browser; when that fails nothing is created. Then the root window manager with
    // the environment of its windows.
    bool Initialize(const std::function<bool()>& start_framework,
                    RootWindowManager::Environment environment);
    // The manager goes first, then the browser.
    void Shutdown(const std::function<void()>& stop_framework);

  private:
    const tav::browser::CommandLine& command_line_;
    bool terminate_when_all_windows_closed_;
    bool initialized_ = false;
    bool shutdown_ = false;
    std::string main_url_;
    std::string app_dir_;
    uint32_t background_color_ = 0xFFFFFFFF;
    std::unique_ptr<RootWindowManager> root_window_manager_;
};

}  // namespace tavclient
