/*
 * Shows the robot from prepared frames while sessions run with full motion, and otherwise draws
 * step 0 cell by cell. Activity changes, showing, hiding and ticks all lead to updatePlayback,
 * which alone tells the ticker whether this widget plays. The constructor joins the ticker and the
 * destructor leaves it, because the callback captures this.
 */
#include "app/views/island/PixelWorker.h"

#include <QPainter>

#include "app/views/island/WorkerFrame.h"

namespace korvane {

PixelWorker::PixelWorker(WorkerTicker& ticker, WorkerFrames& frames, QWidget* parent)
    : QWidget(parent), m_ticker(ticker), m_frames(frames) {
    setFixedSize(kWorkerSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_id = m_ticker.join([this] {
        updatePlayback();
        update();
    });
}

PixelWorker::~PixelWorker() {
    m_ticker.leave(m_id);
}

void PixelWorker::configure(const IslandActivity& activity) {
    if (activity == m_activity) return;
    // Must be worked out before m_activity is replaced, since animated() and the second workerLoop
    // call read the old activity. When the loop stays the same, the picture already fits and needs
    // no repaint.
    const bool sameLook =
        animated() && activity.running >= 1 && workerLoop(activity) == workerLoop(m_activity);
    m_activity = activity;
    updatePlayback();
    if (!sameLook) update();
}

void PixelWorker::setScale(double scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    update();
}

bool PixelWorker::animated() const {
    return m_activity.running >= 1 && m_ticker.motion() == Motion::full;
}

int PixelWorker::shownStep() const {
    return m_playing ? m_ticker.step() : 0;
}

void PixelWorker::updatePlayback() {
    bool play = m_shown && animated();
    // paintEvent indexes the frames with the ticker's step while playing, so a shorter loop must
    // not play.
    if (play && m_frames.frames(m_activity).size() != static_cast<size_t>(kWorkerSteps))
        play = false;  // an incomplete loop keeps its first picture
    if (play == m_playing) return;
    m_playing = play;
    m_ticker.setPlaying(m_id, play);
}

void PixelWorker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_scale != 1) {
        const QPointF centre = QRectF(rect()).center();
        // Scaling about the centre: at 2/3 the picture's top left moves from (0, 0) to (3.5, 3),
        // leaving equal margins on opposite sides.
        painter.translate(centre);
        painter.scale(m_scale, m_scale);
        painter.translate(-centre);
    }
    if (!animated()) {
        drawWorkerFrame(painter, QSizeF(kWorkerSize), m_activity, 0);
        return;
    }
    const std::vector<QImage>& frames = m_frames.frames(m_activity);
    if (frames.empty()) return;
    const size_t step = m_playing ? static_cast<size_t>(m_ticker.step()) : 0;
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(kWorkerSize)), frames[step]);
}

void PixelWorker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shown = true;
    updatePlayback();
}

void PixelWorker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shown = false;
    updatePlayback();
}

}  // namespace korvane
