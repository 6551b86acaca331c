#pragma once
// A one-line plain-text label that truncates its text where it is told (the middle for paths
// and details, the end for notes) to whatever width its layout gives it, instead of growing
// the layout; it may first shrink its font down to a set share. The full text stays its accessible
// name. Owned by its parent widget; main thread only.

#include <QWidget>

namespace korvane {

class ElidedLabel final : public QWidget {
  public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What shows at the current width, and at what share of the font's size.
    QString shownText() const;
    double shownScale() const;

    // Before truncating, the font may shrink to `scale` of its size (1, the default: not at
    // all) to fit the width.
    void setMinimumScale(double scale);

    void setColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    Qt::TextElideMode m_mode;
    QString m_text;
    double m_minimumScale = 1;
};

}  // namespace korvane
