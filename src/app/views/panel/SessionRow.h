#pragma once
// One top-level session in the session list: the agent's icon with the unread dot, the title
// (two lines at most), the metadata line ending in the relative time or the row's action
// label, and the latest detail of a running or waiting session; a "…" menu beside it, and the
// same menu on a secondary click. A click opens the session (or its queued request). Every
// action is a model operation, a clipboard write or a folder reveal through the workspace.
//
// The list keeps one row per session key and hands it the session's newest record on every
// refresh (`setSession`), so hover and an open menu survive. The model and the context
// outlive the row; owned by the list; main thread only.

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/AgentEvent.h"

class QMenu;

namespace korvane {

class AgentIcon;
class WrappedLabel;
class PanelModel;
struct ViewContext;

class SessionRow final : public QWidget {
  public:
    SessionRow(AgentEvent session, PanelModel& model, ViewContext& context,
               QWidget* parent = nullptr);

    // The newest record of the same session, and whatever the model changed around it; false
    // when the row shows the same as before.
    bool setSession(AgentEvent session);
    const AgentEvent& session() const { return m_session; }

    bool hovering() const { return m_hover; }
    bool highlighted() const;
    bool pending() const;
    // The row's action label: "Проверить запрос" while a request waits, else the open action.
    std::optional<std::string> actionLabel() const;

    // A fresh menu of the row's actions (the "…" menu and the context menu show the same).
    std::unique_ptr<QMenu> makeActions(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Geometry;
    Geometry geometryFor(int width) const;
    bool refresh();
    void place();
    void showMenu(const QPoint& global);

    AgentEvent m_session;
    PanelModel& m_model;
    ViewContext& m_context;
    bool m_hover = false;

    // What the widgets show now.
    struct Shown {
        AgentEvent session;
        bool presentation, pending, highlighted, hover, unread;
        size_t children;
        QString time;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;

    QAbstractButton* m_open;
    AgentIcon* m_icon;
    QWidget* m_unread;
    QWidget* m_phaseMark;
    WrappedLabel* m_title;
    WrappedLabel* m_metadata;
    WrappedLabel* m_trailing;
    WrappedLabel* m_detail;
    QAbstractButton* m_more;
};

}  // namespace korvane
