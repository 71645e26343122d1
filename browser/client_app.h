#pragma once
// The application objects of the program's processes: how a process knows its type, the custom
// schemes every process registers, and the switches the browser process adds to the browser's
// command line.
#include <string>
#include <vector>

#include "platform/browser/command_line.h"

namespace tavclient {

struct CustomScheme {
    std::string name;
    bool is_standard = false;
    bool is_local = false;
    bool is_display_isolated = false;
    bool operator==(const CustomScheme&) const = default;
};

class ClientApp {
  public:
    enum ProcessType { BrowserProcess = 0, RendererProcess = 1, OtherProcess = 3 };

    virtual ~ClientApp() = default;
    // No "type" switch: browser; "renderer" exactly: renderer; any other value: other.
    static ProcessType GetProcessType(const tav::browser::CommandLine& command_line);
    // "tav" (local, display-isolated), then "tavapp" (standard, local).
    static std::vector<CustomScheme> RegisterCustomSchemes();
    virtual void OnBeforeCommandLineProcessing(const std::string& process_type,
                                               tav::browser::CommandLine& command_line) {
        (void)process_type, (void)command_line;
    }
};

class ClientAppBrowser : public ClientApp {
  public:
    // Browser process only (empty process type): the rendering switches of off-screen mode and
    // the fixed switches, in their order. Switches that would take the same-origin rule off
    // every page or load plugins the platform lacks are not added.
    void OnBeforeCommandLineProcessing(const std::string& process_type,
                                       tav::browser::CommandLine& command_line) override;
    // The switches the browser process gives Chromium ("--name"), from the program's own
    // command line: those that OnBeforeCommandLineProcessing appends and that Chromium still
    // knows (the GPU switches and screen capture for media streams), each once. The others
    // (plugin path and version, surfaces, begin-frame scheduling, spell checking, media stream
    // and speech input) name nothing in today's Chromium, and web security stays on.
    static std::vector<std::string> ChromiumSwitches(
        const tav::browser::CommandLine& program_command_line);
};

class ClientAppOther : public ClientApp {};

}  // namespace tavclient
