#pragma once
// The front end's serving as the program uses it: the program folder of the process's
// TavRunner and ".tpl" pages rendered through TavRunner::RenderTemplatePage.
#include "tavurin/bridge/web_app_files.h"

class TavRunner;

namespace tav::bridge {

// Renders through `runner` for as long as it lives (the serving is registered for the whole
// process and may outlive it). Once it is gone there is no page to render: the function
// throws, and the resource handler answers the page with its error page.
TemplateRenderFunction RunnerTemplateRenderer(const TavRunner& runner);

// The program folder (TavRunner::GetAppDir, else the program folder of this machine) with
// RunnerTemplateRenderer.
WebAppServing DefaultWebAppServing(const TavRunner& runner);

}  // namespace tav::bridge
