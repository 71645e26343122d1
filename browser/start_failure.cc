/*
 * Builds the two texts of each start failure and delivers them. The builder functions only join
 * strings, putting the caller's folder, setting or error text unchanged into both the English line
 * and the Chinese notice. TellStartFailure takes the finished pair, writes the line first so that
 * it is out even if no box can open, and then blocks its caller until the box is answered or an
 * end is asked for.
 */
#include "browser/start_failure.h"

#include <signal.h>

#include <atomic>
#include <memory>

#include "browser/startup.h"
#include "common/log_helper.h"
#include "platform/x11/message_box.h"

namespace tavclient {

StartFailure DataFolderFailure(const std::string& folder, const std::string& reason) {
    return {"the data folder " + folder + " cannot be written: " + reason +
                "; give its user write access and free disk space, or name another folder as "
                "home in settings.ini (TAV_HOME)",
            "程序无法启动：数据文件夹不能写入\n" + folder + "\n（" + reason +
                "）\n请让管理员给这个文件夹写权限并留出磁盘空间，\n或在 settings.ini 中用 home "
                "指定另一个文件夹。"};
}

StartFailure FrontEndMissing(const std::string& installation_web, const std::string& data_web) {
    return {"no front end: neither " + installation_web + " nor " + data_web +
                " holds index.html; put the front end into " + installation_web +
                " (for every pupil of the machine) and start again",
            "程序无法启动：找不到前端页面 index.html\n已查找：" + installation_web + "\n以及：" +
                data_web + "\n请把前端安装到 " + installation_web +
                "\n（本机所有学生共用），然后重新启动。"};
}

StartFailure BrowserMissing(const std::string& setting) {
    // An empty setting means the default lookup failed; with "/opt/c" the line reads "the program
    // named by the setting chromium (/opt/c) is not found".
    const std::string which = setting.empty() ? std::string("chromium is not on PATH")
                                              : "the program named by the setting chromium (" +
                                                    setting + ") is not found";
    return {"no Chromium browser found: " + which +
                "; install the Debian package chromium (apt install chromium) and start again",
            "程序无法启动：找不到浏览器组件 Chromium\n请让管理员安装 chromium 软件包\n（apt "
            "install chromium），然后重新启动。"};
}

StartFailure BrowserDidNotStart(const std::string& error) {
    return {"the browser did not start: " + error,
            "程序无法启动：浏览器组件 Chromium 没有启动\n（" + error +
                "）\n请重新启动程序；如果仍然不行，请联系管理员。"};
}

StartFailure RuntimeFolderFailure(const std::string& folder, const std::string& reason) {
    return {"the runtime folder " + folder + " cannot be used: " + reason +
                "; make it the user's own writable folder, or name another one as runtime_dir in "
                "settings.ini (TAV_RUNTIME_DIR)",
            "程序无法启动：运行文件夹不能使用\n" + folder + "\n（" + reason +
                "）\n请让管理员检查这个文件夹的权限，\n或在 settings.ini 中用 runtime_dir "
                "指定另一个文件夹。"};
}

void TellStartFailure(const StartFailure& failure, bool headless,
                      const std::function<bool()>& quit_asked) {
    // The text goes through "%s" because a folder name or error in it may hold a percent sign.
    TAV_TELL("%s", failure.line.c_str());
    if (headless) return;
    // Shared with the box's callback, which may still run after a signal has ended the wait and
    // this function has returned.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    if (!tav::x11::ShowMessageBox(failure.notice, kMainWindowTitle,
                                  [answered] { answered->store(true); }))
        return;
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    // 100 ms, the longest an answer or quit_asked goes unnoticed.
    const timespec step{0, 100'000'000};
    while (!answered->load()) {
        if (quit_asked && quit_asked()) break;
        // Takes a pending signal without running a handler, which needs both signals blocked in
        // every thread; on a timeout it returns -1 and the loop looks again.
        const int signal = sigtimedwait(&quit, nullptr, &step);
        if (signal == SIGTERM || signal == SIGINT) {
            // The box goes with the program, which ends as the start failure says.
            TAV_LOG("the program was asked to end (signal %d) while its start failure was shown",
                    signal);
            break;
        }
    }
}

}  // namespace tavclient
