// A stand-in for the outside paper evaluator. Called as the real one is (the first package file,
// then "<job>/testfiles.lst", in the work folder), it records its call in "fake_run.log" and
// notes each listed recording it cannot open ("unreadable <name>") and prints the lines of
// "fake_output.txt" (both in its working folder) as the first word of the package file asks:
//   lines      the lines as they are (CR LF ends in the file stay)
//   lines22    without the last line      lines24   with one more line
//   stderr     on standard error          big       after 5000 bytes more on line 0
//   sleep      after sleeping 30 s        exit3     then ends with exit code 3
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string keyword;
    if (argc > 1) {
        std::ifstream package(argv[1]);
        package >> keyword;
    }
    {
        std::ofstream log("fake_run.log", std::ios::app);
        char cwd[4096] = {};
        log << "cwd " << (getcwd(cwd, sizeof(cwd)) ? cwd : "?") << "\n";
        for (int i = 0; i < argc; ++i) log << "arg " << argv[i] << "\n";
        if (argc > 2) {
            std::ifstream list(argv[2], std::ios::binary);
            const std::string text(std::istreambuf_iterator<char>(list), {});
            log << "list " << text << "\n";
            // Each listed recording is read relative to the working folder.
            std::istringstream names(text);
            for (std::string name; std::getline(names, name);) {
                if (!name.empty() && name.back() == '\r') name.pop_back();
                if (!name.empty() && !std::ifstream(name)) log << "unreadable " << name << "\n";
            }
        }
    }
    std::ifstream in("fake_output.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    if (keyword == "lines22" && !lines.empty()) lines.pop_back();
    if (keyword == "lines24") lines.push_back("one more\n");
    if (keyword == "big" && !lines.empty()) lines[0] = std::string(5000, 'x') + lines[0];
    if (keyword == "sleep") sleep(30);
    std::ostream& out = keyword == "stderr" ? std::cerr : std::cout;
    for (const auto& line : lines) out << line;
    out.flush();
    return keyword == "exit3" ? 3 : 0;
}
