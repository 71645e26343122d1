#pragma once
// Request signatures of the object-storage REST protocol:
//   Authorization: OSS <access id>:<base64(HMAC-SHA1(access key, string to sign))>
//   string to sign = VERB "\n" Content-MD5 "\n" Content-Type "\n" Date "\n"
//                    CanonicalizedOSSHeaders CanonicalizedResource
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav::oss {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// RFC 1123 date in GMT, independent of the locale: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t when);

// The "x-oss-" headers (name compared without case), names in lower case, values trimmed,
// sorted by name, each as "name:value\n". Other headers are left out.
std::string CanonicalizedOssHeaders(const HeaderList& headers);

// "/" bucket "/" key (the key as stored, not URL-encoded), or "/" alone without a bucket,
// followed by the sub-resources sorted by name: "?append&position=0". Only the protocol's
// sub-resource names belong here; the caller passes no others.
std::string CanonicalizedResource(std::string_view bucket, std::string_view key,
                                  const HeaderList& subresources);

std::string StringToSign(std::string_view verb, std::string_view content_md5,
                         std::string_view content_type, std::string_view date,
                         const HeaderList& headers, std::string_view resource);

// base64(HMAC-SHA1(access_key, string_to_sign)).
std::string Sign(std::string_view access_key, std::string_view string_to_sign);

// "OSS " id ":" signature.
std::string AuthorizationValue(std::string_view access_id, std::string_view access_key,
                               std::string_view string_to_sign);

std::string Base64(std::string_view bytes);
// base64 of the MD5 digest, the form of a Content-MD5 header.
std::string ContentMd5(std::string_view bytes);

}  // namespace tav::oss
