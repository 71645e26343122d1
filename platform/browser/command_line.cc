/*
 * Splits an argv into program, switches and arguments, and rebuilds one from them. Parsed and
 * later added switches all pass through AppendSwitch, which keeps the value map and order list in
 * step. GetArgv needs that, since at() throws on a missing name.
 */
#include "platform/browser/command_line.h"

namespace tav::browser {

CommandLine::CommandLine(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : "");
    *this = CommandLine(words);
}

CommandLine::CommandLine(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    program_ = argv[0];
    bool switches_done = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (!switches_done && word == "--") {
            switches_done = true;
        } else if (!switches_done && word.size() > 2 && word.compare(0, 2, "--") == 0) {
            std::size_t eq = word.find('=');
            // For "--type=renderer" eq is 6, so the name is 4 characters from index 2; any later
            // '=' stays in the value.
            std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            AppendSwitch(name, eq == std::string::npos ? "" : word.substr(eq + 1));
        } else {
            arguments_.push_back(word);
        }
    }
}

std::string CommandLine::GetSwitchValue(const std::string& name) const {
    auto it = switches_.find(name);
    return it == switches_.end() ? std::string() : it->second;
}

void CommandLine::AppendSwitch(const std::string& name, const std::string& value) {
    if (name.empty()) return;
    // A repeated switch keeps its first position but takes the newest value.
    if (!switches_.count(name)) switch_order_.push_back(name);
    switches_[name] = value;
}

std::vector<std::string> CommandLine::GetArgv() const {
    std::vector<std::string> argv{program_};
    for (const std::string& name : switch_order_) {
        const std::string& value = switches_.at(name);
        argv.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    }
    // Without the separator, an argument such as "--x" would be parsed back as a switch.
    if (!arguments_.empty()) {
        argv.push_back("--");
        argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    }
    return argv;
}

ProcessType CommandLine::GetProcessType() const {
    // Tested first because a bare "--type" also yields an empty value, yet counts as kOther.
    if (!HasSwitch("type")) return ProcessType::kBrowser;
    return GetSwitchValue("type") == "renderer" ? ProcessType::kRenderer : ProcessType::kOther;
}

}  // namespace tav::browser
