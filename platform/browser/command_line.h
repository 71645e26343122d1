#pragma once
// The command line of a browser-framework process: switches "--name" and "--name=value",
// other words are arguments; "--" ends the switches.
#include <map>
#include <string>
#include <vector>

namespace tav::browser {

enum class ProcessType { kBrowser, kRenderer, kOther };

class CommandLine {
  public:
    CommandLine() = default;
    CommandLine(int argc, const char* const* argv);
    explicit CommandLine(const std::vector<std::string>& argv);

    const std::string& GetProgram() const { return program_; }
    bool HasSwitch(const std::string& name) const { return switches_.count(name) != 0; }
    std::string GetSwitchValue(const std::string& name) const;
    const std::vector<std::string>& GetArguments() const { return arguments_; }
    void AppendSwitch(const std::string& name, const std::string& value = "");
    void AppendArgument(const std::string& argument) { arguments_.push_back(argument); }
    // The whole command line as an argv vector (program first), for starting a child.
    std::vector<std::string> GetArgv() const;

    // "--type=renderer" is a renderer, no "--type" the browser, any other type kOther.
    ProcessType GetProcessType() const;

  private:
    std::string program_;
    std::map<std::string, std::string> switches_;
    std::vector<std::string> switch_order_;
    std::vector<std::string> arguments_;
};

}  // namespace tav::browser
