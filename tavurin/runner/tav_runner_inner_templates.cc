// Inner item templates: thin entry points over the local engine's item-text renderer. The
// clause markup comes from the engine's text processing, so nothing is produced before the
// engine is ready; the whole-item forms also need the front end's inner template file.
#include <string>

#include "common/file_util.h"
#include "engine/item_text_renderer.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr const char* kInnerTemplate = "web/pop_reading_ifm_inner.fmt";

// The inner template's path; "" without a program folder (never a path relative to the
// working folder).
std::string InnerTemplatePath(const std::string& appDir) {
    return appDir.empty() ? std::string() : appDir + kInnerTemplate;
}

bool InnerTemplateExists(const std::string& path) {
    return !path.empty() && FileUtil::FileExists(path);
}

}  // namespace

std::string TavRunner::GetInnerTplFmtHtml(int unitId, int unitType) {
    const std::string appDir = GetAppDir();
    const std::string templatePath = InnerTemplatePath(appDir);
    if (!InnerTemplateExists(templatePath) || !IsLocalEngineReady()) return "";
    return ItemTextRenderer::GetInnerTplFmtHtml(templatePath, appDir, unitId, unitType);
}

std::string TavRunner::GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType) {
    if (!IsLocalEngineReady()) return "";
    return ItemTextRenderer::GetInnerTplFmtHtml_L2(GetAppDir(), unitId, clauseId, unitType);
}

std::string TavRunner::GetActivityInnerTplFmtHtml(const std::string& fileId) {
    const std::string appDir = GetAppDir();
    const std::string templatePath = InnerTemplatePath(appDir);
    if (!InnerTemplateExists(templatePath) || !IsLocalEngineReady()) return "";
    return ItemTextRenderer::GetActivityInnerTplFmtHtml(templatePath, appDir, fileId);
}

std::string TavRunner::GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId) {
    if (!IsLocalEngineReady()) return "";
    return ItemTextRenderer::GetActivityInnerTplFmtHtml_L2(GetAppDir(), fileId, clauseId);
}
