/*
 * Draws an agent's icon in a fixed 34-unit design space that paint scales to the requested side.
 * The shared artwork is asked first; without a picture, OpenCode gets its drawn mark and other
 * sources get a tile from iconFallback. The widget stores just the source name and looks the
 * picture up on each paint, so an artwork change needs no more than a repaint.
 */
#include "app/views/common/AgentIcon.h"

#include <QPainter>
#include <QPainterPath>

#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"

namespace korvane {

namespace {

constexpr double kBox = 34;
// Larger than the box on purpose of layout: a square picture reaches from -3 to 37 on both axes,
// and the widget's edge cuts off the overhang.
constexpr double kPicture = 40;

QColor grey(double white, double opacity = 1) {
    return QColor::fromRgbF(float(white), float(white), float(white), float(opacity));
}

void roundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                 const QColor& border = {}) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    // The default QColor is invalid, which is how a caller asks for no border.
    if (border.isValid()) {
        // Inside the edge: a 1-wide line whose outer side is the edge.
        QPainterPath inner;
        inner.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.strokePath(inner, QPen(border, 1));
    }
}

// In design units the light block starts at (9, 7) and is 16 × 20. The dark window in it starts at
// (13, 11) and ends at y 23, so the grey square fills y 15 to 23 and leaves a dark strip 4 high
// above it.
void openCodeMark(QPainter& painter) {
    const QPointF centre(kBox / 2, kBox / 2);
    auto centred = [&](double w, double h) {
        return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
    };
    roundedRect(painter, centred(32, 32), 8, grey(0.075), grey(1, 0.2));
    painter.fillRect(centred(16, 20), grey(238 / 255.0));
    const QRectF small = centred(8, 12);
    painter.fillRect(small, grey(0.075));
    painter.fillRect(QRectF(small.left(), small.bottom() - 8, 8, 8), grey(75 / 255.0));
}

void fallbackTile(QPainter& painter, const IconFallback& fallback) {
    roundedRect(painter, QRectF(0, 0, kBox, kBox), 10, palette::withOpacity(fallback.tint, 0.13));
    painter.setFont(glyphFont(15));
    painter.setPen(fallback.tint);
    painter.drawText(QRectF(0, 0, kBox, kBox), Qt::AlignCenter, glyphText(fallback.symbol));
}

void terminalBadge(QPainter& painter) {
    // The design hangs the badge 2 right and 1 down past the box's corner; a widget cannot draw
    // outside itself, so it stays on the corner and keeps its whole border.
    const QRectF badge(kBox - 17, kBox - 14, 17, 14);
    roundedRect(painter, badge, 4, grey(0.12), grey(1, 0.55));
    painter.setFont(textFont(10, QFont::Black, FontDesign::monospaced));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral(">_"));
}

}  // namespace

// Names are matched exactly, case included; an unlisted one gets the terminal symbol. paint
// handles "OpenCode" before it would come here.
IconFallback iconFallback(const std::string& source) {
    auto rgb = [](double r, double g, double b) {
        return QColor::fromRgbF(float(r), float(g), float(b));
    };
    if (source == "Codex")
        return {Glyph::chevronLeftForwardslashChevronRight, rgb(0.47, 0.75, 1.0)};
    if (source == "Claude Code") return {Glyph::asterisk, rgb(1.0, 0.62, 0.4)};
    if (source == "Claude Chat") return {Glyph::bubbleLeftFill, rgb(1.0, 0.62, 0.4)};
    if (source == "MiniMax Code") return {Glyph::waveformPath, rgb(1.0, 0.47, 0.67)};
    if (source == "Kimi") return {Glyph::moonStarsFill, rgb(0.54, 0.8, 1.0)};
    if (source == "DeepSeek Harness") return {Glyph::waterWaves, rgb(0.39, 0.64, 1.0)};
    return {Glyph::terminal, palette::mint()};
}

AgentIcon::AgentIcon(std::string source, int size, AgentArtwork& artwork, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_artwork(artwork) {
    setFixedSize(size, size);
    // Clicks and hovering pass through to the widget underneath, so the icon does not block a
    // clickable row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The callback captures this, so the destructor must remove it before the shared artwork can
    // call into a destroyed widget.
    m_observer = m_artwork.addObserver([this] { update(); });
}

AgentIcon::~AgentIcon() {
    m_artwork.removeObserver(m_observer);
}

void AgentIcon::setSource(std::string source) {
    if (source == m_source) return;
    m_source = std::move(source);
    update();
}

void AgentIcon::paint(QPainter& painter, const std::string& source, double size,
                      const AgentArtwork& artwork) {
    // The painter belongs to the caller, so the scale and render hints set here are undone by the
    // restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(size / kBox, size / kBox);
    if (const QImage* image = artwork.image(source)) {
        // A 96 × 48 picture is fitted to 40 × 20 and placed at (-3, 7), centred in the box.
        // Pictures smaller than 40 are enlarged too.
        const QSizeF fitted = QSizeF(image->size()).scaled(kPicture, kPicture, Qt::KeepAspectRatio);
        const QRectF target((kBox - fitted.width()) / 2, (kBox - fitted.height()) / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, *image);
    } else if (source == "OpenCode") {
        openCodeMark(painter);
    } else {
        fallbackTile(painter, iconFallback(source));
    }
    // Drawn last so that it lies over the picture as well as over the tile.
    if (source == "Claude Code") terminalBadge(painter);
    painter.restore();
}

void AgentIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, m_source, width(), m_artwork);
}

}  // namespace korvane
