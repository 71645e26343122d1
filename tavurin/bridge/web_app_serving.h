#pragma once
// The front end's serving as the program uses it: the program folder of the process's
// TavRunner and ".tpl" pages rendered through TavRunner::RenderTemplatePage.
#include "tavurin/bridge/web_app_files.h"

namespace tav::bridge {

// Renders through the process's TavRunner. Without one there is no page to render: the
// function throws, and the resource handler answers the page with its error page.
TemplateRenderFunction RunnerTemplateRenderer();

// The program folder (TavRunner::GetAppDir, else the program folder of this machine) with
// RunnerTemplateRenderer.
WebAppServing DefaultWebAppServing();

}  // namespace tav::bridge
