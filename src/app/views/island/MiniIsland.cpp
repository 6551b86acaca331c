/*
 * Draws the island's black shape and its signal, and positions a child widget that draws the
 * robot. An indicator change arrives at refresh, which passes the activity to the worker, renews
 * the accessible name, moves the worker and asks for a repaint; if the activity's size changed, a
 * capsule also requests a new placement. Painting reads the indicator afresh instead of a stored
 * signal. The observer's callback captures this, so the destructor removes it.
 */
#include "app/views/island/MiniIsland.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Palette.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/island/WorkerFrame.h"

namespace korvane {

namespace {

constexpr double kCorner = 10;
constexpr double kCapsuleWorker = 21;
constexpr double kCapsuleSpacing = 4;
constexpr double kDot = 6;
constexpr double kChevron = 10;

// Speaks the exact counts: 120 running is read as 120 while the drawn signal says "99+".
QString accessibleLabel(const IslandActivity& activity, bool hasRequest) {
    QString label = QStringLiteral("Korvane. В работе %1. Ждут ответа %2")
                        .arg(activity.running)
                        .arg(activity.waiting);
    if (hasRequest) label += QStringLiteral(". Есть запрос в панели");
    return label;
}

}  // namespace

MiniIsland::MiniIsland(IslandIndicator& indicator, IslandPlacement placement,
                       std::function<void()> toggle, std::function<void()> onPlacement,
                       WorkerTicker& ticker, WorkerFrames& frames, QWidget* parent)
    : QAbstractButton(parent),
      m_indicator(indicator),
      m_placement(placement),
      m_toggle(std::move(toggle)),
      m_onPlacement(std::move(onPlacement)),
      m_worker(new PixelWorker(ticker, frames, this)),
      m_size(indicator.activity().size()) {
    setObjectName(QStringLiteral("island"));
    m_worker->setObjectName(QStringLiteral("islandWorker"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The size comes before the first refresh, which centres the worker within rect().
    resize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_toggle) m_toggle();
    });
    m_observer = m_indicator.addObserver([this] { refresh(); });
    // m_size already equals the activity's size here, so this call lays out the worker without
    // running onPlacement.
    refresh();
}

MiniIsland::~MiniIsland() {
    m_indicator.removeObserver(m_observer);
}

IslandSignal MiniIsland::currentSignal() const {
    return islandSignal(m_indicator.activity(),
                        m_indicator.hasRequest() ? HasRequest::yes : HasRequest::no,
                        narrow() ? IslandWidth::narrow : IslandWidth::standard);
}

// A capsule with nothing running or waiting and no request shows no signal, so the unread dot and
// the idle chevron appear only beside a notch.
bool MiniIsland::signalShown() const {
    if (notchMode()) return true;
    const IslandActivity& activity = m_indicator.activity();
    return activity.running + activity.waiting > 0 || m_indicator.hasRequest();
}

double MiniIsland::signalWidth() const {
    const IslandSignal signal = currentSignal();
    // The font sizes here must match those in paintEvent: a capsule's signal box is exactly this
    // wide, and the text is centred in it.
    const double symbol = narrow() ? 11 : 13;
    switch (signal.kind) {
        case IslandSignal::Kind::request:
            return QFontMetricsF(glyphFont(symbol))
                .horizontalAdvance(glyphText(Glyph::exclamationmarkCircleFill));
        case IslandSignal::Kind::waiting:
            return QFontMetricsF(glyphFont(symbol)).horizontalAdvance(glyphText(Glyph::clockFill));
        case IslandSignal::Kind::unreadDot:
            return kDot;
        case IslandSignal::Kind::idle:
            return QFontMetricsF(glyphFont(kChevron))
                .horizontalAdvance(glyphText(Glyph::chevronDown));
        case IslandSignal::Kind::count:
            return QFontMetricsF(textFont(narrow() ? 10 : 11, QFont::Bold, FontDesign::rounded))
                .horizontalAdvance(QString::fromStdString(signal.text));
    }
    return 0;
}

QRectF MiniIsland::workerBox() const {
    const QRectF frame(rect());
    if (notchMode()) {
        // A 200-wide frame with side 30 puts the worker at 0 to 30. A frame narrower than two
        // wings still gets the full row: at width 40 the row is 60 and starts at -10, outside the
        // widget.
        const double row = std::max(frame.width(), 2 * m_placement.side);
        const double left = frame.center().x() - row / 2;
        return {left, 0, m_placement.side, frame.height()};
    }
    // The worker and signal are centred as one row. An 8-wide signal makes it 21 + 4 + 8 = 33,
    // which in a 60-wide capsule starts at 30 - 16.5 = 13.5. Without a signal the worker alone is
    // centred.
    const double row = kCapsuleWorker + (signalShown() ? kCapsuleSpacing + signalWidth() : 0);
    return {frame.center().x() - row / 2, 0, kCapsuleWorker, frame.height()};
}

QRectF MiniIsland::signalBox() const {
    if (!signalShown()) return {};
    const QRectF worker = workerBox();
    if (notchMode()) {
        const double row = std::max(double(width()), 2 * m_placement.side);
        // Mirrors workerBox from the right end of the row: width 200 and side 30 give a box from
        // 170 to 200.
        const double right = QRectF(rect()).center().x() + row / 2;
        return {right - m_placement.side, 0, m_placement.side, double(height())};
    }
    // With the worker at 13.5, the signal starts at 13.5 + 21 + 4 = 38.5.
    return {worker.right() + kCapsuleSpacing, 0, signalWidth(), double(height())};
}

QColor MiniIsland::chevronColour() const {
    return m_hovering ? QColor(Qt::white) : palette::quiet();
}

QSize MiniIsland::sizeHint() const {
    const ScreenRect& frame = m_placement.frame;
    // A placement frame with a positive width and height decides the size; otherwise the
    // activity's capsule size does.
    if (frame.width > 0 && frame.height > 0)
        return {int(std::lround(frame.width)), int(std::lround(frame.height))};
    const IslandSize size = m_indicator.activity().size();
    return {int(std::lround(size.width)), int(std::lround(size.height))};
}

void MiniIsland::refresh() {
    const IslandActivity& activity = m_indicator.activity();
    m_worker->configure(activity);
    // Two thirds turns the 21 × 18 picture into 14 × 12, one unit for each grid cell.
    m_worker->setScale(narrow() ? 2.0 / 3 : 1);
    setAccessibleName(accessibleLabel(activity, m_indicator.hasRequest()));
    // Needed even when the widget keeps its size: in a capsule, a signal of another width shifts
    // the whole row.
    placeWorker();
    update();
    const IslandSize size = activity.size();
    if (size == m_size) return;
    // Stored before the callback, so a refresh that arrives from inside it with the same size
    // returns above.
    m_size = size;
    // Beside a notch the window keeps its size; a capsule grows with its count.
    if (!notchMode() && m_onPlacement) m_onPlacement();
}

void MiniIsland::placeWorker() {
    const QRectF box = workerBox();
    const QPointF centre = box.center();
    // The full 21 × 18 widget is centred on the box, even when the robot inside is scaled down.
    // With side 20, x is 10 - 10.5 = -0.5, which rounds to -1.
    m_worker->move(int(std::lround(centre.x() - kWorkerSize.width() / 2.0)),
                   int(std::lround(centre.y() - kWorkerSize.height() / 2.0)));
}

void MiniIsland::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QPainterPath shape;
    // Square top corners, rounded bottom ones.
    shape.moveTo(frame.topLeft());
    shape.lineTo(frame.topRight());
    shape.lineTo(frame.right(), frame.bottom() - kCorner);
    // The corner is the curve's control point: the edge leaves the side 10 above it and meets the
    // bottom 10 before it.
    shape.quadTo(frame.bottomRight(), QPointF(frame.right() - kCorner, frame.bottom()));
    shape.lineTo(frame.left() + kCorner, frame.bottom());
    shape.quadTo(frame.bottomLeft(), QPointF(frame.left(), frame.bottom() - kCorner));
    shape.closeSubpath();
    painter.fillPath(shape, Qt::black);

    if (!signalShown()) return;
    const QRectF box = signalBox();
    const IslandSignal signal = currentSignal();
    const double symbol = narrow() ? 11 : 13;
    switch (signal.kind) {
        case IslandSignal::Kind::request:
        case IslandSignal::Kind::waiting:
            painter.setFont(glyphFont(symbol));
            painter.setPen(palette::systemOrange());
            painter.drawText(box, Qt::AlignCenter,
                             glyphText(signal.kind == IslandSignal::Kind::request
                                           ? Glyph::exclamationmarkCircleFill
                                           : Glyph::clockFill));
            break;
        case IslandSignal::Kind::unreadDot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::mint());
            painter.drawEllipse(
                QRectF(box.center() - QPointF(kDot / 2, kDot / 2), QSizeF(kDot, kDot)));
            break;
        case IslandSignal::Kind::idle:
            painter.setFont(glyphFont(kChevron));
            painter.setPen(chevronColour());
            painter.drawText(box, Qt::AlignCenter, glyphText(Glyph::chevronDown));
            break;
        case IslandSignal::Kind::count:
            painter.setFont(textFont(narrow() ? 10 : 11, QFont::Bold, FontDesign::rounded));
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, QString::fromStdString(signal.text));
            break;
    }
}

void MiniIsland::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The boxes derive from the widget's size, so the worker has to move with it.
    placeWorker();
}

void MiniIsland::enterEvent(QEnterEvent* event) {
    // Only the idle chevron's colour depends on this flag.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MiniIsland::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace korvane
