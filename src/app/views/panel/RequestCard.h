#pragma once
// One pending request on screen: the queue row (kind, position, moving through the queue)
// above a box with the asking agent, its folder and the time left, what would be run or
// asked, and the answers. Its view state (armed, details open) lives as long as the card, so
// `PromptCard` keeps one card per request id and hands it every model change through
// `refresh`, which updates the widgets in place. The answer controls stay inert for 0.45 s
// after the card first shows and after each reveal or conceal (arming), so a click meant
// for something that was there before cannot answer. In presentation mode the request's
// contents are not in the widget tree at all until revealed. No button takes keyboard
// focus, so Space never answers. Every action is a call on the model's request queue.
// The model and the context outlive the card; owned by its parent; main thread only.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/views/panel/RequestTexts.h"
#include "bridge/Prompt.h"
#include "platform/Scheduler.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace korvane {

class AgentIcon;
class AnswerField;
class CardButton;
class ElidedLabel;
class PanelModel;
class TextBlock;
class ToolButton;
struct ViewContext;

class RequestCard final : public QWidget {
  public:
    RequestCard(Prompt prompt, PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~RequestCard() override;

    const Prompt& prompt() const { return m_prompt; }
    bool ready() const { return m_ready; }
    bool detailsExpanded() const { return m_details; }
    // Brings every widget up to date with the model.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildQueueRow();
    QWidget* buildHeader();
    QWidget* buildVisibleBody();
    QWidget* buildHiddenBody();
    QWidget* buildContent();
    QWidget* buildAnswerArea();
    QWidget* codeSection(const QString& label, const std::string& text);
    void toggleDetails();
    void arm();
    void updateQueueRow();
    void updateHeader();
    void updateAnswerArea();
    void updateCountdown();
    void answer(std::optional<std::string> text);
    bool sending() const;

    const Prompt m_prompt;
    PanelModel& m_model;
    ViewContext& m_context;

    bool m_ready = false;
    bool m_details = false;
    bool m_shownOnce = false;
    std::optional<bool> m_visible;  // the body shown: contents (true) or hidden (false)
    Scheduler::Handle m_arming;
    std::optional<uint64_t> m_ticking;

    // Queue row.
    QLabel* m_position = nullptr;
    ToolButton* m_previous = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    ToolButton* m_next = nullptr;
    std::vector<std::string> m_menuTitles;
    // Header.
    ElidedLabel* m_folder = nullptr;
    QLabel* m_countdown = nullptr;
    // Body: one of the two.
    QWidget* m_bodySlot = nullptr;
    QWidget* m_body = nullptr;
    // Inside the visible body.
    QWidget* m_conceal = nullptr;
    QWidget* m_detailsPane = nullptr;
    CardButton* m_disclosure = nullptr;
    QWidget* m_answerArea = nullptr;
    QWidget* m_sendingRow = nullptr;
    QWidget* m_decisionRow = nullptr;
    QWidget* m_replyRow = nullptr;
    QWidget* m_handBack = nullptr;
    AnswerField* m_field = nullptr;
    QPushButton* m_send = nullptr;
    std::vector<QWidget*> m_choices;
};

}  // namespace korvane
