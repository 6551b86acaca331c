#pragma once
// The panel header's static mark when no session runs or waits: four capsules 3 wide, 8, 18,
// 12 and 6 high, 2.5 apart, each with a mint-to-violet gradient across it. Holds no state;
// hidden from accessibility. Owned by its parent widget; main thread only.

#include <QRectF>
#include <QWidget>
#include <array>

namespace korvane {

class PulseMark final : public QWidget {
  public:
    explicit PulseMark(QWidget* parent = nullptr);

    // The bars' rectangles in the widget, left to right.
    static std::array<QRectF, 4> bars();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvane
