#include "tests/e2e/backend_harness.h"

#include "tavurin/bridge/web_app_origin.h"

namespace e2etest {

ScriptExtension TestAppExtension(Reports* reports, DevtoolsPlatform* platform) {
    ScriptExtension app;
    app.name = "v8/app";
    app.object_name = "app";
    app.functions = {{"twice", {"n"}}, {"report", {"text"}}, {"echo", {"v"}}};
    app.handler = std::make_shared<TestApp>(reports, platform);
    app.allowed_url_prefixes = tav::bridge::WebAppUrlPrefixes();
    return app;
}

}  // namespace e2etest
