#pragma once
// The thin bar of the limits tab: a 4-pixel capsule track in white at 10 % with the filled
// share from the leading edge in one colour, the share clamped to 0...1. Also the warning tones
// the rows colour it with. Hidden from accessibility. Owned by its parent; main thread only.

#include <QWidget>

namespace korvane {

// The colours of a usage row: quiet for stale data, else by how much is left.
enum class UsageTone { quiet, mint, orange, red };
QColor toneColour(UsageTone tone);

class UsageBar final : public QWidget {
  public:
    explicit UsageBar(QWidget* parent = nullptr);

    void setBar(double value, const QColor& colour);
    double value() const { return m_value; }
    QColor colour() const { return m_colour; }
    // The filled width at the bar's current width.
    double filledWidth() const;

    QSize sizeHint() const override { return {100, 4}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_value = 0;
    QColor m_colour;
};

}  // namespace korvane
