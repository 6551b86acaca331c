#pragma once
// One card of the limits tab, for one source's usage report: a header (icon, name, subtitle,
// freshness, pin) and below it, in the context mode, the context use of the source's last
// session, or, in the subscriptions mode, the Codex note, Claude Desktop's readings or the
// status line, one period row per quota window, the session-provider rows, the DeepSeek
// balance and, for plan sources, the connection controls.
//
// Built once per source and updated in place, so open period rows, the typed key, the chosen
// server and the keyring checkbox survive refreshes; the key form closes and forgets the key
// when the mode changes and whenever the card is hidden. Reads the model and its subscription
// monitor at each update; writes only the pinned set and calls the monitor through its
// connection controls. Owned by the tab; the model, context and format outlive it. Main thread.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/views/tabs/UsageBar.h"
#include "usage/UsageReport.h"

class QAbstractButton;

namespace korvane {

class AgentIcon;
class ConnectionControls;
class PanelModel;
class PeriodRow;
class UsageBox;
class UsageFormat;
class UsageLabel;
struct ViewContext;

// The tone of a Claude Desktop reading: quiet when stale, orange at or past the warning
// line (`threshold` in percent left), else mint; never red.
UsageTone readingTone(double used, bool stale, int threshold);
// The warning line the colours use: the model's threshold when at least 1, else 20.
int colourThreshold(int threshold);

// What every card of the tab shows: its subscriptions view or its context view.
enum class UsageMode { subscriptions, context };

class UsageCard final : public QWidget {
  public:
    using OnProvider = std::function<void(const std::string& target)>;

    UsageCard(PanelModel& model, ViewContext& context, const UsageFormat& format,
              OnProvider onProvider, QWidget* parent = nullptr);
    ~UsageCard() override;

    void update(const UsageReport& report, UsageMode mode);

    const UsageReport& report() const { return m_report; }
    bool pinned() const;
    // The border colour as drawn.
    QColor borderColour() const;
    ConnectionControls* connection() const { return m_connection; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Reading;
    struct Provider;
    class PinButton;

    void updateHeader(const std::vector<PlanEndpoint>& choices);
    void updateContext(bool inline_);
    void updateReadings(int threshold);
    void updatePeriods(int threshold, Date now);
    void updateProviders();
    void updateBalance(Date now);

    PanelModel& m_model;
    ViewContext& m_context;
    const UsageFormat& m_format;
    OnProvider m_onProvider;
    UsageReport m_report;
    bool m_showContext = false;
    bool m_updated = false;

    AgentIcon* m_icon;
    UsageLabel* m_title;
    UsageLabel* m_subtitle;
    QWidget* m_stale;
    UsageLabel* m_freshness;
    PinButton* m_pin;

    QWidget* m_codexNote;
    UsageLabel* m_codexGlyph;
    UsageLabel* m_codexText;

    QWidget* m_readings;
    std::vector<std::unique_ptr<Reading>> m_readingRows;
    UsageLabel* m_snapshot;

    UsageLabel* m_status;

    QWidget* m_contextBlock;
    UsageLabel* m_contextText;
    QWidget* m_contextRow;
    UsageLabel* m_contextShare;
    UsageLabel* m_contextTokens;
    UsageBar* m_contextBar;
    UsageLabel* m_contextModel;

    QWidget* m_periods;
    std::map<int64_t, PeriodRow*> m_periodRows;

    UsageBox* m_providers;
    QWidget* m_providerList;
    std::map<std::string, std::unique_ptr<Provider>> m_providerRows;
    UsageLabel* m_providerNote;

    QWidget* m_balance;
    UsageLabel* m_balanceAmounts;
    UsageLabel* m_balanceLine;

    ConnectionControls* m_connection;
};

}  // namespace korvane
