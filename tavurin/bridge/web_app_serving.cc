#include "tavurin/bridge/web_app_serving.h"

#include <stdexcept>

#include "common/app_paths.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

TemplateRenderFunction RunnerTemplateRenderer() {
    return [](const std::string& file, const std::string& query) -> std::string {
        TavRunner* runner = TavRunner::Get();
        if (!runner) throw std::runtime_error("no service object to render " + file);
        return runner->RenderTemplatePage(file, query);
    };
}

WebAppServing DefaultWebAppServing() {
    WebAppServing serving;
    TavRunner* runner = TavRunner::Get();
    serving.root = runner && !runner->GetAppDir().empty() ? runner->GetAppDir() : tav::ProgramDir();
    serving.render = RunnerTemplateRenderer();
    return serving;
}

}  // namespace tav::bridge
