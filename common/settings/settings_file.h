#pragma once
// The text of a settings file: INI lines in UTF-8.
//
//   # a comment (also "; ..."), on a line of its own
//   [servers]
//   server_base_url = https://api.example.edu.cn/
//   referer = "  a value with blanks kept  "
//
// Section and key names compare without case. A value is the rest of its line after "=",
// trimmed; one pair of double quotes around it is taken off (a value is never split at a "#",
// so addresses keep their fragments). A byte-order mark at the start and "\r" line ends are
// allowed. Lines that are none of these forms, and lines that are no UTF-8, are reported and
// left out; nothing in a file ends the reading.
#include <string>
#include <vector>

namespace tav {

struct SettingsFileEntry {
    std::string section;  // lower case; "" before the first section line
    std::string key;      // lower case
    std::string value;
    int line = 0;
};

struct SettingsFileText {
    std::vector<SettingsFileEntry> entries;  // in the order of the file
    std::vector<std::string> problems;       // "<name>:<line>: ..." for each line left out
};

// `name` is the file's name as the problems should give it.
SettingsFileText ParseSettingsText(const std::string& text, const std::string& name);

// Whether `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);

}  // namespace tav
