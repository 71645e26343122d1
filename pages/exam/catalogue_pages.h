#pragma once
// The practice catalogue of Part A, B and C units, their grade menus, the simulation side
// menu and the simulation test list, all read from the per-user catalogue tables.
#include <string>

#include "pages/template_page.h"

// "partA_list.tpl", "partB_list.tpl", "partC_list.tpl": the units of one part.
class PartListPage : public TemplatePage {
  public:
    PartListPage(const std::string& templatePath, TavRunner& runner, int unitType,
                 const char* defaultPicture);
    std::string Render(const std::string& query) override;

  private:
    int unitType_;
    const char* defaultPicture_;
};

class PartAListPage : public PartListPage {
  public:
    PartAListPage(const std::string& path, TavRunner& runner)
        : PartListPage(path, runner, 4, "images/L_030102.jpg") {}
};
class PartBListPage : public PartListPage {
  public:
    PartBListPage(const std::string& path, TavRunner& runner)
        : PartListPage(path, runner, 5, "images/L_045602.jpg") {}
};
class PartCListPage : public PartListPage {
  public:
    PartCListPage(const std::string& path, TavRunner& runner)
        : PartListPage(path, runner, 6, "images/L_070102.jpg") {}
};

// "right_partA.tpl", "right_partB.tpl", "right_partC.tpl": the senior-grade tabs of one part.
class RightPartPage : public TemplatePage {
  public:
    RightPartPage(const std::string& templatePath, TavRunner& runner, int unitType);
    std::string Render(const std::string& query) override;

  private:
    int unitType_;
};

class RightPartAPage : public RightPartPage {
  public:
    RightPartAPage(const std::string& path, TavRunner& runner) : RightPartPage(path, runner, 4) {}
};
class RightPartBPage : public RightPartPage {
  public:
    RightPartBPage(const std::string& path, TavRunner& runner) : RightPartPage(path, runner, 5) {}
};
class RightPartCPage : public RightPartPage {
  public:
    RightPartCPage(const std::string& path, TavRunner& runner) : RightPartPage(path, runner, 6) {}
};

// "right_simulation.tpl": the Part A, B, C and simulation tabs by module and catalogue.
class RightSimulationPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "simulation_list.tpl": the simulation tests with their three units.
class SimulationListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
