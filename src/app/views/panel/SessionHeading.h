#pragma once
// A group heading of the session list: the group's symbol, title and count in its colour
// (waiting orange, running mint, recent quiet). The recent heading is a toggle when the list
// may collapse it: a click asks the model to open or close the group. Owned by the list;
// main thread only.

#include <QAbstractButton>
#include <functional>

#include "app/model/SessionGroups.h"

namespace korvane {

class SessionHeading final : public QAbstractButton {
  public:
    explicit SessionHeading(SessionGroups::Group group, QWidget* parent = nullptr);

    // `collapsible` with `open`: the chevron and the accessible value; else a plain header.
    void set(int count, bool collapsible, bool open);
    // Called on a click while collapsible.
    std::function<void()> onToggle;

    SessionGroups::Group group() const { return m_group; }
    int count() const { return m_count; }
    bool collapsible() const { return m_collapsible; }
    bool open() const { return m_open; }
    QColor colour() const;
    // "Ждут ответа", "В работе", "Недавние"; the accessible name adds the count: "В работе, 3".
    QString title() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SessionGroups::Group m_group;
    int m_count = 0;
    bool m_collapsible = false;
    bool m_open = true;
};

}  // namespace korvane
