#pragma once
// A block of agent text that wraps anywhere, can be selected with the mouse (Ctrl+C copies
// it) and is laid out only when its text or its width changes, so a 64 KiB body costs one
// layout however often the card around it refreshes or its countdown ticks. A code block
// (`Controls::shown`) also turns the characters that can disguise a command (bidi
// embeddings, overrides and isolates, zero-width characters and marks, the byte-order mark,
// C0 controls other than line feed and tab) into visible markers. Owned by its parent
// widget; main thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <map>
#include <string_view>
#include <vector>

namespace korvane {

enum class Controls { asText, shown };

// Text as a code block shows it: each disguising character becomes "<U+XXXX>" and `marks`
// holds the markers' ranges (start, length in UTF-16 units); line feeds become line breaks.
struct ShownText {
    QString text;
    std::vector<std::pair<int, int>> marks;
};
ShownText shownText(std::string_view utf8, Controls controls);

struct TextLook {
    QFont font;
    QColor colour = Qt::white;
    QColor background = Qt::transparent;  // a rounded rectangle behind the text
    int inset = 0;
    double radius = 0;
    Controls controls = Controls::asText;
};

class TextBlock final : public QWidget {
  public:
    TextBlock(std::string_view text, TextLook look, QWidget* parent = nullptr);

    // What the block shows (markers included, line breaks as "\n").
    QString text() const;
    const std::vector<std::pair<int, int>>& marks() const { return m_shown.marks; }
    QString selectedText() const;
    // How many times the text was laid out since the block was made.
    int layoutPasses() const { return m_passes; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Lays the text out for `width` unless it already is.
    void layOut(int width) const;
    int cursorAt(QPointF point) const;

    ShownText m_shown;
    TextLook m_look;
    mutable QTextLayout m_layout;
    mutable int m_width = -1;
    mutable int m_height = 0;
    mutable int m_passes = 0;
    mutable std::map<int, int> m_heights;  // width → height, for every width asked
    int m_anchor = 0;
    int m_cursor = 0;
};

}  // namespace korvane
