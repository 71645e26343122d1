#include "pages/render_template_page.h"

#include <exception>

#include "common/log_helper.h"
#include "pages/template_page_factory.h"
#include "tavurin/runner/tav_runner.h"
#include "tmpl/exceptions.h"

std::optional<std::string> RenderTemplatePageOrNone(TavRunner& runner,
                                                    const std::string& templatePath,
                                                    const std::string& query) {
    // Page code may throw anything (template errors by design, database or JSON errors by
    // accident); none of it may reach the browser's resource thread.
    try {
        std::unique_ptr<TemplatePage> page = TemplatePageFactory::Create(templatePath, runner);
        if (!page) return std::nullopt;
        return page->Render(query);
    } catch (const tmpl::syntax_ex& e) {
        TAV_LOG("template %s: %s (%s) at line %d", e.file().c_str(), e.what(), e.detail().c_str(),
                e.line());
    } catch (const tmpl::runtime_ex& e) {
        TAV_LOG("template %s: %s", e.file().c_str(), e.what());
    } catch (const std::exception& e) {
        TAV_LOG("page %s failed: %s", templatePath.c_str(), e.what());
    } catch (...) {
        TAV_LOG("page %s failed", templatePath.c_str());
    }
    return std::string();
}

std::string RenderTemplatePage(TavRunner& runner, const std::string& templatePath,
                               const std::string& query) {
    return RenderTemplatePageOrNone(runner, templatePath, query).value_or(std::string());
}

void InstallTemplatePageRenderer(TavRunner& runner) {
    // Builds the factory's table now, before the browser starts serving requests.
    TemplatePageFactory::NameCount();
    // The pages read from this runner, which owns the service and so outlives every render.
    runner.Services().renderTemplatePage = [&runner](const std::string& templatePath,
                                                     const std::string& query) {
        return RenderTemplatePageOrNone(runner, templatePath, query);
    };
}
