#pragma once
// ItemTemplates: the HTML fragments of a unit's (or contest activity's) item texts, rendered
// from its list.xml by the local engine's text processing (ItemTextRenderer) in the host's
// program folder. The clause markup comes from the engine, so nothing is produced before the
// engine is ready; the whole-item forms also need the front end's inner template file
// (pop_reading_ifm_inner.fmt of the front end's folder). No state of its own.
//
// Threads: any thread; no lock (the renderer reads the package files per call). Used by both
// processes: it opens no database.
#include <functional>
#include <string>
#include <utility>

class HttpClientHost;
class RunnerSettings;

class ItemTemplates {
  public:
    // `frontEnd` names the front end's folder (with its trailing "/").
    ItemTemplates(const HttpClientHost& host, const RunnerSettings& settings,
                  std::function<std::string()> frontEnd)
        : host_(host), settings_(settings), frontEnd_(std::move(frontEnd)) {}
    ItemTemplates(const ItemTemplates&) = delete;
    ItemTemplates& operator=(const ItemTemplates&) = delete;

    // Every clause of a unit through the inner template; "" until the engine is ready, while
    // the template is missing, and on any failure of the renderer.
    std::string GetInnerTplFmtHtml(int unitId, int unitType) const;
    // The markup of one clause; "" until the engine is ready or when there is none.
    std::string GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType) const;
    std::string GetActivityInnerTplFmtHtml(const std::string& fileId) const;
    std::string GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId) const;

  private:
    bool EngineReady() const;
    // The inner template's path when the file exists; "" otherwise and without a program
    // folder (never a path relative to the working folder).
    std::string TemplatePath() const;

    const HttpClientHost& host_;
    const RunnerSettings& settings_;
    std::function<std::string()> frontEnd_;
};
