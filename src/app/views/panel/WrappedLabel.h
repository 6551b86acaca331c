#pragma once
// A plain-text label that never grows past its lines: wrapped at word boundaries up to
// `maxLines`, the last line elided (at its end, or in the middle for one-line labels that ask
// for it). Agent texts are never read as markup. Owned by its parent widget; main thread only.

#include <QColor>
#include <QWidget>

namespace korvane {

class WrappedLabel final : public QWidget {
  public:
    WrappedLabel(const QFont& font, const QColor& colour, int maxLines, Qt::TextElideMode elide,
                 QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    // What is drawn at the current width, one string per line.
    QStringList shownLines() const;

    // The natural width (the whole text on one line) and one line's height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QStringList linesFor(int width) const;
    QStringList layOut(int width) const;

    QString m_text;
    QColor m_colour;
    int m_maxLines;
    Qt::TextElideMode m_elide;
    // The last lay-out: a list refresh asks for the same width several times.
    mutable int m_laidWidth = -1;
    mutable QStringList m_laidLines;
};

}  // namespace korvane
