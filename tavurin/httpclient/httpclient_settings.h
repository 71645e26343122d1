#pragma once
// Settings of the server API client and the trust rule of the addresses that receive the
// session's secrets.
//
// Addresses left to the installation are settings (tav::Settings(), settings.ini or the
// environment):
//   exam_result_url  TAV_EXAM_RESULT_URL  the exam-result server's root address (ends with "/")
//   study_log_url    TAV_STUDY_LOG_URL    the study-log server's root address (ends with "/")
//   activity_url     TAV_ACTIVITY_URL     the activity host's root address; without it
//                                         "https://" + activity_host + "/"
// None has a default: an address nobody configured is never contacted. Without one, the
// requests to it are not sent (one log line each) and their callers take their failure paths.
//
// Trust: an address may receive the access token, a signature or the tav_key header only when
// its origin (scheme, host, port) is the origin of one of the configured addresses: the two
// server base addresses of the host and the three settings above. Addresses that a page or a
// server reply supplies (service addresses, contest addresses, redirects) are checked against
// that list; the configured ones decide, so a test server on 127.0.0.1 is trusted exactly when
// it is configured.
#include <string>
#include <vector>

namespace httpclient {

std::string ExamResultBaseUrl();
std::string StudyLogBaseUrl();
std::string ActivityRootUrl();

// base + rest; "" with a log line naming the setting when the base is not configured.
std::string RequestAddress(const std::string& base, const char* setting, const std::string& rest);
// One line for each server setting (and the DES key) that the installation left unset, for
// the start-up log.
std::vector<std::string> UnconfiguredSettingNotices();

// The origins of the configured addresses, in the order above (empty ones left out).
std::vector<std::string> TrustedOrigins();
// Whether the address's origin (tav::OriginOf) is one of them.
bool IsTrustedAddress(const std::string& url);

}  // namespace httpclient
