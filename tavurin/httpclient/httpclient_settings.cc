// Settings of the server API client and the origin check of secret-carrying addresses.
#include "tavurin/httpclient/httpclient_settings.h"

#include <algorithm>
#include <cstdlib>

#include "common/des_cipher.h"
#include "common/log_helper.h"
#include "common/server_exchange.h"
#include "common/settings/program_settings.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace httpclient {
// Returns the setting as it stands, empty when nobody set it; RequestAddress() is where an empty
// base stops a request.
std::string ExamResultBaseUrl() { return tav::Settings().exam_result_url; }

std::string StudyLogBaseUrl() { return tav::Settings().study_log_url; }

// A full activity_url wins over activity_host. The host setting is a bare name: the scheme goes in
// front and the closing slash behind. With both empty the result is "", which RequestAddress(),
// the notices and TrustedOrigins() take as not configured.
std::string ActivityRootUrl() {
    const std::string url = tav::Settings().activity_url;
    if (!url.empty()) return url;
    const std::string host = tav::Settings().activity_host;
    return host.empty() ? std::string() : "https://" + host + "/";
}

// Joins the two parts without adding a slash, so the base has to end with one. The empty result is
// the sign for the caller that there is nothing to send.
std::string RequestAddress(const std::string& base, const char* setting, const std::string& rest) {
    if (base.empty()) {
        TAV_LOG("server address not configured: %s is not set, the request is not sent", setting);
        return "";
    }
    return base + rest;
}

std::vector<std::string> UnconfiguredSettingNotices() {
    const tav::ProgramSettings& settings = tav::Settings();
    std::vector<std::string> notices;
    // The texts passed as `what` continue a sentence that starts with "no " and ends with the
    // settings key and the environment variable.
    auto check = [&notices](const std::string& value, const char* key, const char* variable,
                            const char* what) {
        if (value.empty())
            notices.push_back(std::string("no ") + what + " (" + key + " in settings.ini, or " +
                              variable + ")");
    };
    check(settings.server_base_url, "server_base_url", "TAV_SERVER_BASE_URL",
          "API server is configured: logins and the other requests to it are not sent");
    check(settings.web_base_url, "web_base_url", "TAV_WEB_BASE_URL",
          "web server is configured: no request is sent to it");
    check(settings.exam_result_url, "exam_result_url", "TAV_EXAM_RESULT_URL",
          "exam-result server is configured: exam results are not fetched");
    check(settings.study_log_url, "study_log_url", "TAV_STUDY_LOG_URL",
          "study-log server is configured: study logs are not sent");
    // Two settings can supply this address, so the joined result is tested: one of them is enough
    // to keep the notice away.
    if (ActivityRootUrl().empty())
        notices.push_back(
            "no activity server is configured: activities are not fetched (activity_url or "
            "activity_host in settings.ini, or TAV_ACTIVITY_URL, TAV_ACTIVITY_HOST)");
    if (!DesCipher::KeyIsConfigured())
        notices.push_back(
            "no DES key is configured (des_key in settings.ini, or TAV_DES_KEY): the placeholder "
            "key is used; the servers and the companion expect the deployment's key");
    return notices;
}

// Reads the host and the settings anew on each call, so a changed address counts at the next
// check. Without a host the two server base addresses are missing from the list. Equal origins may
// appear twice, which does not alter a lookup.
std::vector<std::string> TrustedOrigins() {
    std::vector<std::string> bases;
    if (HttpClientHost* host = HttpClientHost::Get()) {
        bases.push_back(host->GetServerBaseUrl());
        bases.push_back(host->GetWebBaseUrl());
    }
    bases.push_back(ExamResultBaseUrl());
    bases.push_back(StudyLogBaseUrl());
    bases.push_back(ActivityRootUrl());
    std::vector<std::string> origins;
    for (const std::string& base : bases) {
        const std::string origin = tav::OriginOf(base);
        // An unset address has no origin; leaving it out keeps "" off the list.
        if (!origin.empty()) origins.push_back(origin);
    }
    return origins;
}

// Compares whole origins for equality, not prefixes of the address, so a longer host name that
// merely begins like a configured one does not match. An address without an origin is refused
// before the list is built.
bool IsTrustedAddress(const std::string& url) {
    const std::string origin = tav::OriginOf(url);
    if (origin.empty()) return false;
    const std::vector<std::string> trusted = TrustedOrigins();
    return std::find(trusted.begin(), trusted.end(), origin) != trusted.end();
}

}  // namespace httpclient
