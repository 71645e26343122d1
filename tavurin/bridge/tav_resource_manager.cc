/*
 * Answers requests under a URL prefix with the front end's files and reads login values from URLs
 * as they pass. The setup moves itself to the IO thread if needed, then installs the filter, when
 * a login site is given, and the directory provider. The provider decides by prefix alone and
 * leaves finding the file to a fresh handler; the filter hands what it finds to the sink's
 * functions.
 */
#include "tavurin/bridge/tav_resource_manager.h"

#include <cstdlib>

#include "common/string_util.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/tav_scheme.h"
#include "tavurin/bridge/web_app_origin.h"

using tav::browser::ResourceHandlerPtr;
using tav::browser::ResourceRequest;

WebAppsDirectoryProvider::WebAppsDirectoryProvider(std::string url_prefix,
                                                   tav::bridge::WebAppServing serving)
    : url_prefix_(std::move(url_prefix)), serving_(std::move(serving)) {}

bool WebAppsDirectoryProvider::OnRequest(const ResourceRequest& request,
                                         ResourceHandlerPtr* handler) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    // An empty prefix would match every URL, so it turns the provider off instead, as does an
    // empty root.
    if (url_prefix_.empty() || serving_.root.empty()) return false;
    if (request.url.compare(0, url_prefix_.size(), url_prefix_) != 0) return false;
    // The handler declines what cannot be served; the load then fails as for a missing file.
    WebAppResourceHandler::Options options;
    options.media_ranges = false;
    options.decline_empty_template = true;
    *handler = std::make_shared<WebAppResourceHandler>(serving_, options);
    return true;
}

LoginUrlFilter::LoginUrlFilter(std::string site, H5LoginSink sink)
    : site_(std::move(site)), sink_(std::move(sink)) {}

std::string LoginUrlFilter::operator()(const std::string& url) const {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    tav::browser::UrlParts site;
    tav::browser::UrlParts parts;
    if (site_.empty() || !tav::browser::ParseUrl(site_, site) ||
        !tav::browser::ParseUrl(url, parts))
        return url;
    if (parts.scheme != site.scheme || parts.host != site.host || parts.port != site.port)
        return url;
    if (parts.path != kLoginPath) return url;
    // Without one of these texts the query is ignored, even if it has a userType. "appToken=abc"
    // passes, since it contains "Token=".
    if (parts.query.find("code=") == std::string::npos &&
        parts.query.find("Token=") == std::string::npos)
        return url;

    for (const auto& [name, value] : FindNamedPairs(parts.query)) {
        if (name == "appToken") {
            if (sink_.setZoqToken) sink_.setZoqToken(value);
        } else if (name == "userType") {
            // atoi turns text without a leading number into 0. Each function of the sink may be
            // empty and is then skipped.
            if (sink_.setH5LoginUserType) sink_.setH5LoginUserType(std::atoi(value.c_str()));
            if (sink_.setCurUserType) sink_.setCurUserType(-1);
        }
    }
    return url;
}

void SetupResourceManager(tav::browser::ResourceManager* manager, ResourceManagerSetup setup) {
    if (!manager) return;
    if (!tav::browser::CurrentlyOn(tav::browser::ThreadId::kIO)) {
        // The task holds its own copy of the setup but only the bare manager pointer, so the
        // manager must live until the task has run.
        tav::browser::PostTask(tav::browser::ThreadId::kIO,
                               [manager, setup] { SetupResourceManager(manager, setup); });
        return;
    }
    if (!setup.loginSite.empty())
        manager->SetUrlFilter(LoginUrlFilter(setup.loginSite, setup.loginSink));
    manager->AddProvider(std::make_shared<WebAppsDirectoryProvider>(tav::bridge::kWebAppsHttpPrefix,
                                                                    std::move(setup.serving)),
                         0, "");
}
