#include "browser/program_log.h"

#include <unistd.h>

#include "browser/startup.h"

namespace tavclient {

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

std::vector<std::string> ProgramStartLines(const tav::LoadedSettings& loaded,
                                           const tav::SettingsSources& sources) {
    std::vector<std::string> lines;
    lines.push_back(std::string("program started: tavclientedu ") + kClientVersion + ", process " +
                    std::to_string(::getpid()));
    std::vector<std::string> looked;
    for (const std::string& file : sources.files)
        if (!file.empty()) looked.push_back(file);
    std::string files = loaded.files_read.empty()
                            ? "no settings file (looked for " +
                                  (looked.empty() ? std::string("none") : Joined(looked)) + ")"
                            : "settings read from " + Joined(loaded.files_read);
    files += loaded.variables_used.empty()
                 ? "; no setting from the environment"
                 : "; from the environment: " + Joined(loaded.variables_used);
    lines.push_back(files);
    for (const std::string& notice : loaded.notices) lines.push_back("settings: " + notice);

    const tav::ProgramSettings& s = loaded.settings;
    struct Server {
        const char* what;
        const std::string& address;
    };
    const Server servers[] = {
        {"API server", s.server_base_url},      {"web server", s.web_base_url},
        {"H5 login site", s.h5_login_site},     {"exam results", s.exam_result_url},
        {"study logs", s.study_log_url},        {"activities", s.activity_url},
        {"activity host", s.activity_host},     {"standard packages", s.standard_res_base},
        {"object storage", s.oss_endpoint},     {"cloud evaluation", s.st_server_url},
        {"companion's server", s.exam_api_url},
    };
    std::vector<std::string> configured;
    for (const Server& server : servers)
        if (!server.address.empty())
            configured.push_back(std::string(server.what) + " " +
                                 tav::AddressForLog(server.address));
    lines.push_back(configured.empty() ? "servers: none configured"
                                       : "servers: " + Joined(configured));
    return lines;
}

std::string ProgramEndLine(const std::string& how, int exit_code) {
    return "program ended: " + how + " (exit code " + std::to_string(exit_code) + ")";
}

}  // namespace tavclient
