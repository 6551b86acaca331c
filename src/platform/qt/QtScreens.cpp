/*
 * Gives each known QScreen a number and reports the screens under those numbers, primary first.
 * Signals from Qt and calls from the sleep watch all funnel into changed(), which runs the one
 * registered handler. The lists are updated before that call, so a handler that calls screens() at
 * once sees the new state.
 */
#include "platform/qt/QtScreens.h"

#include "platform/qt/SleepWatch.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>

namespace korvane {

namespace {

ScreenRect rectOf(const QRect& r) {
    // Built from width and height because QRect's right() is x + width - 1, one short of the edge.
    return ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

}  // namespace

QtScreens::QtScreens(const QDBusConnection& bus) {
    m_sleep = std::make_unique<SleepWatch>(bus, [this] { changed(); });
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &m_context, [this](QScreen* screen) {
        watch(screen);
        changed();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &m_context, [this](QScreen* screen) {
        forget(screen);
        changed();
    });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &m_context,
                     [this](QScreen*) { changed(); });
}

QtScreens::~QtScreens() = default;

void QtScreens::watch(QScreen* screen) {
    // Zero means unknown here. A second entry for the same screen would also double its change
    // signals.
    if (!screen || numberOf(screen) != 0) return;
    m_known.push_back(Known{screen, m_nextNumber++});
    QObject::connect(screen, &QScreen::geometryChanged, &m_context, [this] { changed(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, &m_context, [this] { changed(); });
}

void QtScreens::forget(QScreen* screen) {
    // Entries whose screen pointer is already null go too. Numbers aren't handed back: if screen 2
    // leaves, the next arrival still takes m_nextNumber.
    std::erase_if(m_known,
                  [screen](const Known& known) { return !known.screen || known.screen == screen; });
}

uint32_t QtScreens::numberOf(const QScreen* screen) const {
    for (const Known& known : m_known)
        if (known.screen == screen) return known.number;
    return 0;
}

void QtScreens::changed() {
    // Runs inside the signal that caused it; without a handler the change is dropped.
    if (m_changed) m_changed();
}

std::vector<Screen> QtScreens::screens() const {
    QList<QScreen*> all = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // Qt lists the primary first already; keep it so should that ever change.
    std::stable_partition(all.begin(), all.end(), [primary](QScreen* s) { return s == primary; });
    std::vector<Screen> result;
    for (QScreen* screen : all) {
        const uint32_t number = numberOf(screen);
        if (number == 0) continue;  // not announced yet: its change call follows
        result.push_back(
            Screen{number, rectOf(screen->geometry()), rectOf(screen->availableGeometry())});
    }
    return result;
}

ScreenPoint QtScreens::pointer() const {
    // Global Qt coordinates, the same space as the rectangles from screens(), so the two compare
    // directly.
    const QPoint at = QCursor::pos();
    return ScreenPoint{double(at.x()), double(at.y())};
}

void QtScreens::setOnChanged(std::function<void()> changed) {
    m_changed = std::move(changed);
}

}  // namespace korvane
