/*
 * Lays out an installed copy of the program with a home folder of its own, prepares its settings
 * and log switch, and builds the options for starting its launcher. Every path is derived from the
 * two temporary folders, so the files written here stay apart from the real user's. Install must
 * come before a start with LauncherOptions, which only fills in the options and starts nothing.
 */
#include "tests/e2e/installed_program.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/program_harness.h"

namespace e2etest {

namespace fs = std::filesystem;

void InstalledProgram::Install() const { InstallProgram(prefix().string()); }

fs::path InstalledProgram::SystemSettingsFile() const {
    return prefix() / "etc" / "tavclientedu" / "settings.ini";
}

fs::path InstalledProgram::UserSettingsFile() const {
    return home() / ".config" / "tavclientedu" / "settings.ini";
}

fs::path InstalledProgram::DataDir() const { return home() / ".local" / "share" / "tavclientedu"; }

void InstalledProgram::WriteSettings(const fs::path& file, const std::string& text, mode_t mode) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before
    // chmod sets the exact mode, whatever the umask.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), mode);
}

std::string InstalledProgram::ServerSettings(const std::string& base_url,
                                             const std::string& des_key) {
    return "# written by the test\n[servers]\nserver_base_url = " + base_url +
           "\nweb_base_url = " + base_url + "\n\n[security]\ndes_key = " + des_key + "\n";
}

void InstalledProgram::EnableLog() const {
    fs::create_directories(DataDir());
    std::ofstream(DataDir() / "log_config.ini") << "[tavurin]\nenable=1\n";
}

std::string InstalledProgram::Log() const {
    // A log that does not exist yet reads as an empty string, not as an error.
    std::ifstream in(DataDir() / "tavclient.exe.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

tav::ProcessOptions InstalledProgram::LauncherOptions(
    const std::string& display, const std::string& runtime_dir,
    const std::vector<std::string>& arguments) const {
    tav::ProcessOptions options;
    options.argv = {Launcher().string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.environment = std::vector<std::string>{"HOME=" + home().string(), "DISPLAY=" + display,
                                                   "XDG_RUNTIME_DIR=" + runtime_dir};
    options.workingDir = home().string();
    return options;
}

// Matches by the resolved /proc/<pid>/exe link, so `programs` must be an absolute path without
// symlinks. Scanning three times also catches a process that appeared during an earlier scan.
void InstalledProgram::EndInstalledCompanion(const fs::path& programs) {
    const fs::path companion = programs / "TavExamProtectEduHalvern";
    for (int round = 0; round < 3; ++round) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            // Skips entries such as "self", on which std::stol would throw.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code e;
            if (fs::read_symlink(entry.path() / "exe", e) == companion && !e)
                ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace e2etest
