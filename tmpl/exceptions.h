#pragma once
// The template engine's errors. Pages do not catch them; whoever renders the page does.
#include <stdexcept>
#include <string>
#include <utility>

namespace tmpl {

// A template that breaks the tag language. what() is the short error name ("Malformed tag",
// "Unmatched tag", ...); detail() says what exactly, line() where (0 when the position lies
// after the last CR LF of the text, or the text has none).
class syntax_ex : public std::runtime_error {
  public:
    syntax_ex(const std::string& message, std::string detail, int line, std::string file)
        : std::runtime_error(message),
          detail_(std::move(detail)),
          line_(line),
          file_(std::move(file)) {}

    const std::string& detail() const noexcept { return detail_; }
    int line() const noexcept { return line_; }
    // The path the template object was created with.
    const std::string& file() const noexcept { return file_; }

  private:
    std::string detail_;
    int line_;
    std::string file_;
};

// A file that cannot be read, or a template object that cannot be used at all.
class runtime_ex : public std::runtime_error {
  public:
    runtime_ex(const std::string& message, std::string file)
        : std::runtime_error(message), file_(std::move(file)) {}

    // The path the template object was created with (also when an included file failed).
    const std::string& file() const noexcept { return file_; }

  private:
    std::string file_;
};

}  // namespace tmpl
