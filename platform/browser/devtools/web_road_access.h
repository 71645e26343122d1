#pragma once
// Which requests to the front end's host (http://webapps/) come from the front end itself.
// Only its own documents may have templates rendered, files and data served, or native calls
// answered: a page of another site shown in the program must not reach them, not even by an
// <img> or a navigation whose address it chose.
//
// The browser sets Referer and Origin itself and no page can make them name another origin,
// so a request that carries the front end's origin in one of them comes from its documents.
// A request that carries neither (a page may suppress its referrer) is known only when it is
// a document that the program itself navigated to, or one loaded before in the same browser
// (a reload, a step back in the history).
#include <mutex>
#include <set>
#include <string>

#include "platform/browser/resource.h"

namespace tav::browser::devtools {

bool IsWebAppsUrl(const std::string& url);
// A ".tpl" page of the front end's host (rendered, not read from disk).
bool IsWebAppsTemplate(const std::string& url);

// Referer or Origin name the front end's host.
bool RequestFromWebApps(const ResourceRequest& request);

// The documents of the front end's host that a browser may load without a referrer of that
// host. Thread-safe.
class WebAppsDocumentLoads {
  public:
    // The program navigates there, or the document was loaded at a document's request.
    void Allow(const std::string& url);
    // Whether the document load may be served; an accepted load is remembered. Besides the
    // front end's own loads, a page of another site may send the main frame to a plain page
    // of the front end (a login site returning to it): never to a template, never into a
    // sub-frame of its own, never to anything outside the front end's "web" folder.
    bool MayLoad(const ResourceRequest& request, bool main_frame);

    // The address as it is compared: without its fragment, percent escapes decoded (the
    // browser escapes what the program may have left plain).
    static std::string Normalized(const std::string& url);

  private:
    std::mutex mutex_;
    std::set<std::string> allowed_;
};

}  // namespace tav::browser::devtools
