#pragma once
// The one kind of text of the limits tab: plain text (never markup, whatever a source's data
// holds) in the pinned font at a pixel size and weight, in one colour, either wrapping onto as
// many lines as needed or kept to one line. (The pinned text font's digits all have one width,
// so counts line up without a tabular-figures feature.) A one-line label may shrink its font down
// to a share of its size before it elides. Owned by its parent widget; main thread only.

#include <QLabel>
#include <string_view>

namespace korvane {

enum class Wrap { none, lines };

class UsageLabel final : public QLabel {
  public:
    explicit UsageLabel(QWidget* parent, int pixelSize = 11, QFont::Weight weight = QFont::Normal,
                        Wrap wrap = Wrap::none);

    void setContent(std::string_view text);
    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    // One line that takes the width it is given: the font may shrink to `scale` of its size
    // (1: not at all) before the text is elided at its end.
    void setMinimumScale(double scale);

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_colour;
    double m_minimumScale = 1;
    bool m_fitted = false;
};

}  // namespace korvane
