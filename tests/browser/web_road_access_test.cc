// Which requests to the front end's host are served: the front end's own documents get
// everything, pages of other sites nothing but an inbound link to a plain page.
#include "platform/browser/devtools/web_road_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tav::browser::ResourceRequest;
using tav::browser::devtools::RequestFromWebApps;
using tav::browser::devtools::WebAppsDocumentLoads;

ResourceRequest Request(const std::string& url, const std::string& referer,
                        const std::string& origin = "") {
    ResourceRequest r;
    r.url = url;
    if (!referer.empty()) r.headers.emplace("Referer", referer);
    if (!origin.empty()) r.headers.emplace("Origin", origin);
    return r;
}

TEST(WebRoadAccessTest, SubResourcesGoOnlyToTheFrontEndsDocuments) {
    struct Case {
        const char* referer;
        const char* origin;
        bool served;
    };
    const std::vector<Case> cases = {
        {"http://webapps/web/index.html", "", true},
        {"http://webapps/web/css/main.css", "", true},
        {"", "http://webapps", true},
        {"http://evil.example/page.html", "", false},
        {"http://evil.example/", "http://evil.example", false},
        {"", "null", false},  // a data: document
        {"", "", false},      // a page that suppressed its referrer
        {"http://webapps.evil.example/", "", false},
        {"http://webappsx/", "http://webapps.evil.example", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            RequestFromWebApps(Request("http://webapps/web/x.tpl?delete=1", c.referer, c.origin)),
            c.served)
            << c.referer << " / " << c.origin;
    }
}

TEST(WebRoadAccessTest, DocumentsOpenedByOtherSitesAreLimitedToPlainPagesInTheMainFrame) {
    WebAppsDocumentLoads loads;
    loads.Allow("http://webapps/web/index.html#top");
    loads.Allow("http://webapps/web/list.tpl?unit=%E4%B8%AD");
    struct Case {
        const char* url;
        const char* referer;
        bool main_frame;
        bool served;
    };
    const std::vector<Case> cases = {
        // The program's own navigations, again on reload or back without a referrer.
        {"http://webapps/web/index.html", "", true, true},
        {"http://webapps/web/list.tpl?unit=\xe4\xb8\xad", "", true, true},
        {"http://webapps/web/list.tpl?unit=%E4%B8%AD", "", false, true},
        // Asked for by a document of the front end.
        {"http://webapps/web/result.tpl?id=3", "http://webapps/web/index.html", false, true},
        // Pages of other sites: templates never, sub-frames never, outside web/ never.
        {"http://webapps/web/delete.tpl?id=3", "http://evil.example/", true, false},
        {"http://webapps/web/delete.tpl?id=3", "", true, false},
        {"http://webapps/web/list.tpl?unit=%E4%B8%AD", "http://evil.example/", true, false},
        {"http://webapps/web/index.html", "http://evil.example/", false, false},
        {"http://webapps/sys.db", "http://evil.example/", true, false},
        {"http://webapps/web/%2E%2E/sys.db", "http://evil.example/", true, false},
        {"http://webapps/web/x.TPL?a", "http://evil.example/", true, true},
        {"http://webapps/web/%74pl/a.t%70l", "http://evil.example/", true, false},
        // An inbound link to a plain page of the front end (a login site returning to it).
        {"http://webapps/web/back.html?from=login", "https://login.example/", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loads.MayLoad(Request(c.url, c.referer), c.main_frame), c.served)
            << c.url << " from " << c.referer << (c.main_frame ? " (main frame)" : " (sub-frame)");
    }
    // What a document of the front end opened may be opened again without a referrer.
    EXPECT_TRUE(loads.MayLoad(Request("http://webapps/web/result.tpl?id=3", ""), true));
    EXPECT_FALSE(loads.MayLoad(Request("http://webapps/web/result.tpl?id=4", ""), true));
}

}  // namespace
