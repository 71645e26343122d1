#pragma once
// Unit package folders for the page tests: the folder a downloaded package is unpacked into
// below the program folder (unit_zip_dl/<unit type>/<unit id>/), with the files a test writes
// into it (data.json, list.xml, data.xml, question files, media).
//
//   tavtest::PagePackage pkg(appDir(), 91, 7);
//   pkg.Write("data.json", R"({"name":"Paper"})");
//   pkg.Write("a.mp3", tavtest::SilentMp3(3));
#include <string>

namespace tavtest {

class PagePackage {
  public:
    // The package of a unit below a program folder (with its trailing "/"); nothing is made
    // on disk until a file is written or Create is called.
    PagePackage(std::string appDir, int unitType, int unitId);

    // The package folder with a trailing "/".
    const std::string& folder() const { return folder_; }
    // The address prefix the pages give the browser for the package's files.
    std::string relativePrefix() const;
    // Creates the (empty) folder.
    void Create() const;
    // Writes a file below the folder (parents created); returns its full path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    // Removes the folder with everything in it.
    void Remove() const;

  private:
    std::string folder_;
    int unitType_;
    int unitId_;
};

// An MPEG-1 layer III file of silent constant-rate frames (128 kbit/s, 44.1 kHz) lasting the
// given whole seconds, as audio-length readers see it.
std::string SilentMp3(int seconds);

}  // namespace tavtest
