/*
 * Works out a process's type from its command line, lists the custom schemes, and adds switches
 * for the browser process; ChromiumSwitches runs that same hook on a copy and reads the result
 * back, so the rules stay in one place.
 */
#include "browser/client_app.h"

namespace tavclient {

ClientApp::ProcessType ClientApp::GetProcessType(const tav::browser::CommandLine& command_line) {
    // Absence is tested first, so a "type" switch with an empty value gives OtherProcess, not
    // BrowserProcess.
    if (!command_line.HasSwitch("type")) return BrowserProcess;
    return command_line.GetSwitchValue("type") == "renderer" ? RendererProcess : OtherProcess;
}

std::vector<CustomScheme> ClientApp::RegisterCustomSchemes() {
    // The flags are positional (standard, local, display-isolated); reordering CustomScheme's
    // fields would silently change them.
    return {{"tav", false, true, true}, {"tavapp", true, true, false}};
}

void ClientAppBrowser::OnBeforeCommandLineProcessing(const std::string& process_type,
                                                     tav::browser::CommandLine& command_line) {
    if (!process_type.empty()) return;
    if (command_line.HasSwitch("off-screen-rendering-enabled")) {
        if (!command_line.HasSwitch("disable-extensions") &&
            !command_line.HasSwitch("disable-pdf-extension"))
            command_line.AppendSwitch("disable-surfaces");
        if (!command_line.HasSwitch("enable-gpu")) {
            command_line.AppendSwitch("disable-gpu");
            command_line.AppendSwitch("disable-gpu-compositing");
        }
        command_line.AppendSwitch("enable-begin-frame-scheduling");
    }
    // Outside off-screen mode too, a "disable-gpu" given by the user brings
    // "disable-gpu-compositing" with it.
    if (command_line.HasSwitch("disable-gpu")) {
        command_line.AppendSwitch("disable-gpu");
        command_line.AppendSwitch("disable-gpu-compositing");
    }
    command_line.AppendSwitch("disable-spell-checking");
    command_line.AppendSwitch("enable-media-stream");
    command_line.AppendSwitch("enable-speech-input");
    command_line.AppendSwitch("enable-usermedia-screen-capturing");
}

std::vector<std::string> ClientAppBrowser::ChromiumSwitches(
    const tav::browser::CommandLine& program_command_line) {
    tav::browser::CommandLine command_line(program_command_line);
    ClientAppBrowser().OnBeforeCommandLineProcessing("", command_line);
    std::vector<std::string> switches;
    // Output follows this list's order: an empty command line yields only
    // "--enable-usermedia-screen-capturing", while "off-screen-rendering-enabled" without
    // "enable-gpu" yields all three.
    for (const char* name :
         {"disable-gpu", "disable-gpu-compositing", "enable-usermedia-screen-capturing"})
        if (command_line.HasSwitch(name)) switches.push_back(std::string("--") + name);
    return switches;
}

}  // namespace tavclient
