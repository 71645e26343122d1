#pragma once
// The update feed: a Sparkle appcast (RSS with "sparkle:" attributes and elements). Only the
// facts about the newest item are read; nothing it names is ever fetched.
#include <optional>
#include <string>

namespace tav::updater {

struct AppcastItem {
    std::string version;        // sparkle:version (enclosure attribute or item element)
    std::string short_version;  // sparkle:shortVersionString, may be empty
    std::string title;
    std::string release_notes_url;  // sparkle:releaseNotesLink
    std::string download_url;       // the enclosure's url: reported, never downloaded
    std::string os;                 // sparkle:os, empty for every system
    bool critical = false;          // sparkle:criticalUpdate present

    // What a person reads: the short version when there is one, else the version.
    const std::string& DisplayVersion() const {
        return short_version.empty() ? version : short_version;
    }
};

// Compares dotted versions component by component as integers ("7.10" > "7.9", "8" equals
// "8.0"); a component's leading digits count, the rest is ignored. <0, 0 or >0.
int CompareVersions(const std::string& a, const std::string& b);

// The item with the highest version among those for every system, for Linux or for Windows
// (the maker's feed names the product's one system). nullopt with the reason in `error`
// when the text is no appcast or holds no item with a version.
std::optional<AppcastItem> ParseAppcast(const std::string& xml, std::string* error = nullptr);

}  // namespace tav::updater
