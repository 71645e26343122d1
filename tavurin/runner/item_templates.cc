/*
 * Gates the item text renderer behind two checks and passes its HTML on unchanged. The whole-item
 * methods first resolve the template path and then ask for the engine flag; the single-clause ones
 * (_L2) need only the flag. Both checks are made anew on each call, so a method that returned an
 * empty string can succeed later without the object being rebuilt.
 */
#include "tavurin/runner/item_templates.h"

#include "common/file_util.h"
#include "engine/item_text_renderer.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_settings.h"

namespace {

constexpr const char* kInnerTemplate = "pop_reading_ifm_inner.fmt";

}  // namespace

bool ItemTemplates::EngineReady() const {
    return settings_.Is(RunnerSettings::Flag::kLocalEngineReady);
}

std::string ItemTemplates::TemplatePath() const {
    // The callback is tested because calling an empty std::function throws.
    if (host_.GetAppDir().empty() || !frontEnd_) return "";
    // Joined without a separator, so the folder must bring its own trailing slash.
    const std::string path = frontEnd_() + kInnerTemplate;
    return FileUtil::FileExists(path) ? path : std::string();
}

std::string ItemTemplates::GetInnerTplFmtHtml(int unitId, int unitType) const {
    const std::string templatePath = TemplatePath();
    if (templatePath.empty() || !EngineReady()) return "";
    return ItemTextRenderer::GetInnerTplFmtHtml(templatePath, host_.GetAppDir(), unitId, unitType);
}

std::string ItemTemplates::GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType) const {
    if (!EngineReady()) return "";
    return ItemTextRenderer::GetInnerTplFmtHtml_L2(host_.GetAppDir(), unitId, clauseId, unitType);
}

std::string ItemTemplates::GetActivityInnerTplFmtHtml(const std::string& fileId) const {
    const std::string templatePath = TemplatePath();
    if (templatePath.empty() || !EngineReady()) return "";
    return ItemTextRenderer::GetActivityInnerTplFmtHtml(templatePath, host_.GetAppDir(), fileId);
}

std::string ItemTemplates::GetActivityInnerTplFmtHtml_L2(const std::string& fileId,
                                                         int clauseId) const {
    if (!EngineReady()) return "";
    return ItemTextRenderer::GetActivityInnerTplFmtHtml_L2(host_.GetAppDir(), fileId, clauseId);
}
