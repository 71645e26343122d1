/*
 * Computes the request signature: StringToSign joins the request's parts into one text, Sign runs
 * HMAC-SHA1 over it, and AuthorizationValue puts the Base64 result behind the access id. Nothing
 * is kept between calls. The service builds the same text from the request it receives, so a
 * single differing byte, be it order, case or a line end, makes the signatures disagree.
 */
#include "platform/oss/oss_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>

namespace tav::oss {

namespace {

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Names come from fixed English tables because strftime would follow the locale, and gmtime_r
// fills a local struct, so threads do not share a buffer.
std::string HttpDate(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    ::gmtime_r(&when, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

// Keeps the x-oss- headers alone, one line each. "X-Oss-B" with " 2 ", "x-oss-a" with "1" and a
// "Date" give the lines "x-oss-a:1" and "x-oss-b:2"; without such headers the text is empty.
std::string CanonicalizedOssHeaders(const HeaderList& headers) {
    std::vector<std::pair<std::string, std::string>> oss;
    for (const auto& [name, value] : headers) {
        std::string lower = LowerAscii(Trim(name));
        if (lower.rfind("x-oss-", 0) == 0)
            oss.emplace_back(std::move(lower), std::string(Trim(value)));
    }
    // Stable, so that headers of the same name keep the order in which they were given.
    std::stable_sort(oss.begin(), oss.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : oss) out.append(name).append(":").append(value).append("\n");
    return out;
}

// An empty bucket gives "/" without the key. Bucket "media", key "log.txt", position 5 and an
// empty append give "/media/log.txt?append&position=5", whichever subresource came first.
std::string CanonicalizedResource(std::string_view bucket, std::string_view key,
                                  const HeaderList& subresources) {
    std::string out = "/";
    if (!bucket.empty()) out.append(bucket).append("/").append(key);
    auto sorted = subresources;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    char separator = '?';
    for (const auto& [name, value] : sorted) {
        out += separator;
        separator = '&';
        out += name;
        if (!value.empty()) out.append("=").append(value);
    }
    return out;
}

// An empty digest still takes up its line. The header block brings its own line ends, and nothing
// follows the resource.
std::string StringToSign(std::string_view verb, std::string_view content_md5,
                         std::string_view content_type, std::string_view date,
                         const HeaderList& headers, std::string_view resource) {
    std::string out;
    out.append(verb).append("\n");
    out.append(content_md5).append("\n");
    out.append(content_type).append("\n");
    out.append(date).append("\n");
    out.append(CanonicalizedOssHeaders(headers));
    out.append(resource);
    return out;
}

std::string Base64(std::string_view bytes) {
    // Four characters for every three bytes begun, plus one for the zero that EVP_EncodeBlock
    // writes. A 20-byte digest needs 4 * 7 + 1 = 29, and the resize cuts that to 28.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string Sign(std::string_view access_key, std::string_view string_to_sign) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha1(), access_key.data(), static_cast<int>(access_key.size()),
              reinterpret_cast<const unsigned char*>(string_to_sign.data()), string_to_sign.size(),
              digest, &size))
        return {};
    return Base64(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string AuthorizationValue(std::string_view access_id, std::string_view access_key,
                               std::string_view string_to_sign) {
    std::string out = "OSS ";
    out.append(access_id).append(":").append(Sign(access_key, string_to_sign));
    return out;
}

// Encodes the 16 raw bytes, not their hex form, into 24 characters. Empty input has a digest too;
// empty text means a failure, and Send then leaves the header out.
std::string ContentMd5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
    return Base64(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace tav::oss
