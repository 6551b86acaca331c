#pragma once
// The request card's buttons: drawn text, with an optional glyph before it or at the far
// end, on an optional rounded fill, with no platform chrome. Never focused, so Space cannot
// press one. The text is painted as it is, so an agent's "&" makes no mnemonic. Dimmed while
// disabled. Owned by its parent widget; main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <functional>
#include <optional>

#include "app/views/common/Glyph.h"

namespace korvane {

struct ButtonLook {
    QFont font;
    QColor text;
    QColor fill = Qt::transparent;
    double radius = 9;
    int hInset = 0;
    int vInset = 0;
    int minWidth = 0;
    int minHeight = 0;
    std::optional<Glyph> leading;   // before the text, at the text's size
    std::optional<Glyph> trailing;  // at the far end, caption size
    bool wraps = false;             // the text wraps over the full width (choices)
};

class CardButton final : public QAbstractButton {
  public:
    CardButton(const QString& text, ButtonLook look, std::function<void()> action,
               QWidget* parent = nullptr);

    void setLeading(std::optional<Glyph> glyph);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_look.wraps; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double leadingWidth() const;
    double textWidth(int width) const;

    ButtonLook m_look;
};

}  // namespace korvane
