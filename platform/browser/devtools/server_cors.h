#pragma once
// The front end's documents (origin http://webapps; tavapp://webapps is served as it) read the
// replies of the configured servers, and of no other host: a cross-origin request of such a
// document to a configured server's origin gets the answer to its preflight from the program,
// and the server's response gets the cross-origin headers for that document at the response
// stage. Requests of every other document, and to every other host, are left as they are, so
// the same-origin rule keeps holding for them.
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace tav::browser::devtools {

// "scheme://host[:port]" of an http(s) address in lower case, the port only when it is not the
// scheme's default (as Chromium writes URLs); "" for anything else or an address with user
// information.
std::string ServerOrigin(const std::string& url);

// The Fetch patterns (JSON objects joined by commas, no brackets) that pause the requests to
// the origins (ServerOrigin forms) at the request and at the response stage; "" for none.
std::string ServerFetchPatterns(const std::vector<std::string>& origins);

// Whether the address lies on one of the origins.
bool IsServerAddress(const std::string& url, const std::vector<std::string>& origins);

// Whether an Origin header (set by the browser, not by page script) names the front end.
bool IsFrontEndOrigin(const std::string& origin_header);

// The headers (a JSON array for Fetch.fulfillRequest) answering a preflight of the front end
// for the method and request headers it asks about.
std::string PreflightAnswerHeaders(const std::string& origin, const std::string& method,
                                   const std::string& request_headers);

// The response headers (a protocol array of {name, value}) with the cross-origin headers for
// the origin in place of any the server sent, as a JSON array for Fetch.continueResponse.
std::string WithCrossOriginHeaders(const rapidjson::Value* response_headers,
                                   const std::string& origin);

}  // namespace tav::browser::devtools
