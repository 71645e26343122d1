#pragma once
// What the program's log says about the run itself, for whoever reads it later: at start the
// version, the settings files read (and the environment's settings by name), what the reading
// found amiss, and the servers the settings name; at the end how the run ended. Addresses are
// shown without user information or query; no secret's value is ever part of a line.
#include <string>
#include <vector>

#include "common/settings/program_settings.h"

namespace tavclient {

// The start's lines, in their order.
std::vector<std::string> ProgramStartLines(const tav::LoadedSettings& loaded,
                                           const tav::SettingsSources& sources);
// "program ended: <how> (exit code N)".
std::string ProgramEndLine(const std::string& how, int exit_code);
// When the log's last run (its last "program started" line) has no end line after it, the line
// that says so for the run that starts now; else "". Only the log's last 64 KiB are read.
std::string UnfinishedRunLine(const std::string& log_path);

}  // namespace tavclient
