#pragma once
// The limits tab: a two-segment control ("Подписки" / "Контекст") that switches every card
// between its subscriptions view and its context view, and below it a scrolling column of one
// usage card per report, in the order the model gives them. A provider row's link scrolls the
// column to that source's card. While shown, the tab owns the refresh-on-reset task and
// redraws its time texts on the 1 Hz ticker; the segment falls back to "Подписки" whenever
// the tab itself is hidden.
//
// Built once by its parent with the model and the view context, both outliving it; it
// observes the model itself and updates its widgets in place (cards are kept by source, so
// their open rows and typed text survive). Main thread only.

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/PanelModel.h"
#include "app/views/common/SecondTicker.h"
#include "app/views/tabs/RefreshOnReset.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace korvane {

class UsageCard;
class UsageFormat;
class UsageLabel;
struct ViewContext;

class UsageView final : public QWidget {
  public:
    UsageView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    // For pictures and tests: dates in `zone`, token counts in `numbers`.
    UsageView(PanelModel& model, ViewContext& context, std::unique_ptr<UsageFormat> format,
              QWidget* parent = nullptr);
    ~UsageView() override;

    bool showContext() const { return m_showContext; }
    void setShowContext(bool value);
    // Scrolls the card of `source` to the top of the visible area; nothing without one.
    void scrollToCard(const std::string& source);
    UsageCard* card(const std::string& source) const;
    const RefreshOnReset& refreshOnReset() const { return m_refresh; }
    // Redraws from the model now (the model's notifications do this once per turn).
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    PanelModel& m_model;
    ViewContext& m_context;
    std::unique_ptr<UsageFormat> m_format;
    PanelModel::ObserverId m_observer;
    SecondTicker::Id m_tick = 0;
    bool m_ticking = false;
    bool m_showContext = false;
    RefreshOnReset m_refresh;

    QPushButton* m_subscriptionsSegment;
    QPushButton* m_contextSegment;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    UsageLabel* m_empty;
    std::map<std::string, UsageCard*> m_cards;
};

}  // namespace korvane
