#pragma once
// The whole content of the panel window: the header, the tab bar with the selected tab's
// content, the request card laid over the tabs while requests are reviewed, a rule, and the
// footer, on the panel's rounded dark gradient. Built once by its parent with the model and the
// view context, both outliving it; every child is built once too, and one model observer (and
// one on the island indicator) refreshes them in place, so hover, open menus, focus and scroll
// survive a refresh. A change of the island setting after the first calls the model's
// `onPlacement`. Main thread only.

#include <QWidget>
#include <array>
#include <functional>

#include "app/model/PanelModel.h"

class QStackedWidget;

namespace korvane {

class PanelFooter;
class PanelHeader;
class PromptCard;
struct ViewContext;

class PanelView final : public QWidget {
  public:
    PanelView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~PanelView() override;

    // Run by the "…" menu's quit entry; unset, the application is asked to quit.
    std::function<void()> onQuit;

    // Pulls everything from the model now (the observers do it once per turn).
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* buildTabArea();
    void refreshTabs();
    void changed(const PanelModel::Changes& changes);

    PanelModel& m_model;
    ViewContext& m_context;
    PanelHeader* m_header;
    QWidget* m_tabs;  // the tab bar and the content, hidden (keeping its room) while reviewing
    std::array<QWidget*, 3> m_tabButtons{};
    QStackedWidget* m_content;
    PromptCard* m_card;
    PanelFooter* m_footer;
    PanelModel::ObserverId m_observer;
    IslandIndicator::ObserverId m_indicatorObserver;
    bool m_island;
};

}  // namespace korvane
