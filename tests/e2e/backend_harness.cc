#include "tests/e2e/backend_harness.h"

#include "tavurin/bridge/web_app_origin.h"

namespace e2etest {

ScriptExtension TestAppExtension(Reports* reports, DevtoolsPlatform* platform,
                                 std::shared_ptr<JsQueryRouterRendererSide> router) {
    ScriptExtension app;
    app.name = "v8/app";
    app.object_name = "app";
    app.functions = {{"twice", {"n"}}, {"report", {"text"}}, {"echo", {"v"}}, {"pending", {}}};
    auto handler = std::make_shared<TestApp>(reports, platform);
    if (router) {
        handler->pending = [router](const ScriptContextPtr& context) {
            return context ? router->GetPendingCount(context->GetBrowser(), context) : -1;
        };
    }
    app.handler = handler;
    app.allowed_url_prefixes = tav::bridge::WebAppUrlPrefixes();
    return app;
}

}  // namespace e2etest
