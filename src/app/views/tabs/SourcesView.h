#pragma once
// The agents tab: one scrolling column with the shortcut warning, one card per source (the
// built-in sources always, a custom agent while it has a top-level session; in plain string
// order), the note on hiding and pausing, and the request and notification switches. Cards are
// kept by source name and updated in place on every model change, so a switch is never
// re-created under the pointer. Model changes are drawn while the tab shows; a hidden tab
// catches up when it is shown again. While the tab shows, the running agent applications are
// looked at again every `kClientCheckInterval` seconds (when the context has a workspace),
// and the earliest quota reset of its reports wakes the model when it passes.
//
// Built once by its parent with the model and the view context, both outliving it; it
// observes the model itself. Main thread only.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "app/model/PanelModel.h"
#include "app/views/tabs/RefreshOnReset.h"
#include "app/views/tabs/SourceCard.h"
#include "platform/Scheduler.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace korvane {

struct ViewContext;
class ToggleSwitch;

class SourcesView final : public QWidget {
  public:
    static constexpr double kClientCheckInterval = 2.0;

    SourcesView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~SourcesView() override;

    // The cards in tab order: the built-in names and the sources of the top-level sessions,
    // sorted, each with its session count and its first report.
    static std::vector<SourceCardInput> cards(const std::vector<AgentEvent>& sessions,
                                              const std::vector<UsageReport>& reports);

    // Recomputes everything from the model at the clock's now.
    void refresh();

    // The cards now in the tab, in order.
    std::vector<const SourceCard*> shownCards() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void checkClients();

    PanelModel& m_model;
    ViewContext& m_context;
    PanelModel::ObserverId m_observer = 0;
    Scheduler::Handle m_clientCheck;
    RefreshOnReset m_resets;

    QScrollArea* m_scroll = nullptr;
    QLabel* m_shortcutWarning = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    std::map<std::string, SourceCard*> m_cards;
    std::vector<std::string> m_order;
    ToggleSwitch* m_accepts = nullptr;
    QWidget* m_popupRow = nullptr;
    ToggleSwitch* m_popups = nullptr;
    QLabel* m_popupNote = nullptr;
    QLabel* m_inAgents = nullptr;
    ToggleSwitch* m_alerts = nullptr;
};

}  // namespace korvane
