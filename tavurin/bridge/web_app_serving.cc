#include "tavurin/bridge/web_app_serving.h"

#include <stdexcept>

#include "common/app_paths.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

TemplateRenderFunction RunnerTemplateRenderer(const TavRunner& runner) {
    return [handle = runner.Handle()](const std::string& file,
                                      const std::string& query) -> std::string {
        const std::shared_ptr<TavRunner> runner = handle.lock();
        if (!runner) throw std::runtime_error("no service object to render " + file);
        return runner->RenderTemplatePage(file, query);
    };
}

WebAppServing DefaultWebAppServing(const TavRunner& runner) {
    WebAppServing serving;
    serving.root = !runner.GetAppDir().empty() ? runner.GetAppDir() : tav::ProgramDir();
    serving.front_end = tav::FrontEndDir(runner.GetInstallDir(), serving.root);
    serving.render = RunnerTemplateRenderer(runner);
    return serving;
}

}  // namespace tav::bridge
