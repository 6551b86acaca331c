#pragma once
// One source's card in the agents tab: the icon, the name and the client status, the pause
// button and the show switch, then the reading line, the approvals line (or, for Claude Chat,
// the "Показать чаты" button) and the plan line. The tab keeps one card per source name and
// updates it in place (`refresh`), so its switch and button are never re-created under the
// pointer. The texts and colours are pure functions of the model, the card's input and the
// moment, public so they are tested without widgets.
//
// Owned by its SourcesView; the model and the artwork must outlive it. Main thread only.

#include <QColor>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QWidget>
#include <optional>
#include <string>

#include "core/Date.h"
#include "usage/UsageReport.h"

class QLabel;

namespace korvane {

class AgentArtwork;
class PanelModel;
class ToggleSwitch;

// What one card shows besides the model: its name, its top-level sessions and its report.
struct SourceCardInput {
    std::string name;
    int count = 0;
    std::optional<UsageReport> report;
    bool operator==(const SourceCardInput&) const = default;
};

class SourceCard final : public QWidget {
  public:
    SourceCard(PanelModel& model, AgentArtwork& artwork, const std::string& name,
               QWidget* parent = nullptr);

    const std::string& name() const { return m_name; }
    // Redraws every line from the model at `now`; `name` stays the card's own. Times are in
    // the widget's locale (the user's unless a parent sets one) and the machine's zone.
    void refresh(const SourceCardInput& input, Date now);

    // The reading line's value; times in `locale` and `zone` (the user's in the app).
    static QString reading(const PanelModel& model, const SourceCardInput& input, Date now,
                           const QLocale& locale, const QTimeZone& zone);
    // The time after " · данные на ": hours and minutes, with the date in front when it is
    // not the day of `now`.
    static QString dataTime(Date time, Date now, const QLocale& locale, const QTimeZone& zone);
    static std::string plan(PanelModel& model, const SourceCardInput& input, Date now);
    static QColor readingColour(const PanelModel& model, const std::string& name);
    static QColor approvalsColour(const PanelModel& model, const std::string& name);
    static QColor planColour(PanelModel& model, const SourceCardInput& input);
    // "Показать чаты" shows for Claude Chat with sessions, neither hidden nor paused.
    static bool showsChats(const PanelModel& model, const SourceCardInput& input);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    class Line;
    class PauseButton;
    class TextButton;

    void showChats();

    PanelModel& m_model;
    const std::string m_name;
    QLabel* m_client = nullptr;
    PauseButton* m_pause = nullptr;  // built-in sources only
    ToggleSwitch* m_show = nullptr;
    Line* m_reading = nullptr;
    Line* m_approvals = nullptr;    // all but Claude Chat
    TextButton* m_chats = nullptr;  // Claude Chat only
    Line* m_plan = nullptr;
};

}  // namespace korvane
