#include "platform/shell/appcast.h"

#include <cctype>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

namespace tav::updater {

namespace {

std::vector<long long> Components(const std::string& text) {
    std::vector<long long> parts;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t dot = text.find('.', i);
        if (dot == std::string::npos) dot = text.size();
        long long value = 0;
        for (std::size_t k = i; k < dot && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
            if (value < 1000000000LL) value = value * 10 + (text[k] - '0');
        }
        parts.push_back(value);
        i = dot + 1;
    }
    while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
    return parts;
}

std::string Trimmed(const char* text) {
    std::string s(text ? text : "");
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Element text or attribute of the item, the attribute winning as Sparkle reads it.
std::string Field(const pugi::xml_node& item, const pugi::xml_node& enclosure, const char* name) {
    if (enclosure) {
        if (auto attribute = enclosure.attribute(name)) return Trimmed(attribute.value());
    }
    return Trimmed(item.child(name).text().get());
}

bool ForThisSystem(const std::string& os) {
    return os.empty() || os == "linux" || os == "windows" || os == "windows-x86" ||
           os == "windows-x64";
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    const std::vector<long long> x = Components(a);
    const std::vector<long long> y = Components(b);
    for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
        const long long l = i < x.size() ? x[i] : 0;
        const long long r = i < y.size() ? y[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> ParseAppcast(const std::string& xml, std::string* error) {
    auto fail = [error](const std::string& why) -> std::optional<AppcastItem> {
        if (error) *error = why;
        return std::nullopt;
    };
    pugi::xml_document document;
    // No DOCTYPE processing: pugixml never fetches or expands external entities.
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!parsed) return fail(std::string("not XML: ") + parsed.description());
    const pugi::xml_node channel = document.child("rss").child("channel");
    if (!channel) return fail("not an appcast: no rss channel");

    std::optional<AppcastItem> best;
    for (pugi::xml_node item : channel.children("item")) {
        const pugi::xml_node enclosure = item.child("enclosure");
        AppcastItem candidate;
        candidate.version = Field(item, enclosure, "sparkle:version");
        candidate.short_version = Field(item, enclosure, "sparkle:shortVersionString");
        candidate.os = Field(item, enclosure, "sparkle:os");
        candidate.title = Trimmed(item.child("title").text().get());
        candidate.release_notes_url = Trimmed(item.child("sparkle:releaseNotesLink").text().get());
        candidate.download_url = enclosure ? Trimmed(enclosure.attribute("url").value()) : "";
        candidate.critical =
            static_cast<bool>(item.child("sparkle:criticalUpdate")) ||
            (enclosure && static_cast<bool>(enclosure.attribute("sparkle:criticalUpdate")));
        if (candidate.version.empty() || !ForThisSystem(candidate.os)) continue;
        if (!best || CompareVersions(candidate.version, best->version) > 0)
            best = std::move(candidate);
    }
    if (!best) return fail("the appcast has no item with a version");
    return best;
}

}  // namespace tav::updater
