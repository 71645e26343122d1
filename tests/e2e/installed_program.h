#pragma once
// The program as a school installs it and a pupil starts it: the build laid out by cmake
// --install into a temporary prefix, a pupil's home folder, the settings file (the user's or
// the installation's), and the launcher in bin/ started with nothing in its environment but
// HOME, DISPLAY and the session's XDG_RUNTIME_DIR, as a desktop starts it. Whole-program tests
// that need the installed copy (logging in against a fake server, scoring a recording) build
// on it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace e2etest {

class InstalledProgram {
  public:
    // cmake --install of the build into a fresh prefix; a failure is fatal to the test.
    void Install() const;

    const std::filesystem::path& prefix() const { return prefix_.path(); }
    // The pupil's home folder (HOME).
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path Launcher() const { return prefix() / "bin" / "tavclientedu"; }
    std::filesystem::path Programs() const { return prefix() / "lib" / "tavclientedu"; }
    // The installation's settings file and the user's one.
    std::filesystem::path SystemSettingsFile() const;
    std::filesystem::path UserSettingsFile() const;
    // The data folder an installed copy uses with this home: ~/.local/share/tavclientedu.
    std::filesystem::path DataDir() const;

    // Writes a settings file (folders made) with the mode given.
    static void WriteSettings(const std::filesystem::path& file, const std::string& text,
                              mode_t mode = 0600);
    // A settings file's text naming `base_url` as both servers, with the DES key.
    static std::string ServerSettings(const std::string& base_url, const std::string& des_key);
    // Switches the data folder's log on (log_config.ini), so tavclient.exe.log is written.
    void EnableLog() const;
    std::string Log() const;

    // The launcher with the arguments given, in the environment of a desktop start.
    tav::ProcessOptions LauncherOptions(const std::string& display, const std::string& runtime_dir,
                                        const std::vector<std::string>& arguments = {}) const;
    // Ends the installed companion's processes (they run on their own after the client).
    void EndCompanion() const { EndInstalledCompanion(Programs()); }
    // The same for the installation whose programs lie in `programs`.
    static void EndInstalledCompanion(const std::filesystem::path& programs);

  private:
    tavtest::TempDir prefix_;
    tavtest::TempDir home_;
};

}  // namespace e2etest
