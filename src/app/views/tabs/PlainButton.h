#pragma once
// A button without chrome whose content is whatever its layout holds: the whole area, gaps
// included, takes the click, and the labels inside pass their presses on to it. It never takes
// keyboard focus. Owned by its parent; main thread only.

#include <QAbstractButton>
#include <QLayout>

namespace korvane {

class PlainButton final : public QAbstractButton {
  public:
    explicit PlainButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : -1;
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace korvane
