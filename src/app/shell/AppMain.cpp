// The tray app's entry inside the app module: checks for a display, claims the single
// instance on the session bus, builds the ports, the views and the controller, and runs the
// Qt event loop until the tray's quit or SIGTERM, SIGINT or SIGHUP.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/model/DiskReader.h"
#include "app/shell/AppEntry.h"
#include "app/shell/AppStart.h"
#include "app/shell/BoundedWorker.h"
#include "app/shell/PanelController.h"
#include "app/shell/TestSeam.h"
#include "app/views/ViewContext.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"
#include "app/views/island/MiniIsland.h"
#include "app/views/panel/PanelView.h"
#include "bridge/LocalRelay.h"
#include "platform/CurlHttpClient.h"
#include "platform/Defaults.h"
#include "platform/InotifyFileEvents.h"
#include "platform/Paths.h"
#include "platform/qt/QtAppInstance.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/x11/XcbHotKey.h"
#include "platform/xdg/XdgWorkspace.h"

namespace korvane {
namespace {

// A read stuck at quit gets this long before the process leaves without it.
constexpr double kWorkerBound = 2.0;

int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP reach the event loop through a pipe: the handler only writes.
bool catchQuitSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

bool displayReachable() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return reachable;
}

// A floating window of the app: frameless, above the others, out of the taskbar, shown
// without taking the focus unless asked.
class WidgetWindow final : public PanelWindow {
  public:
    enum class Focusable { no, yes };
    explicit WidgetWindow(Focusable focusable) {
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        if (focusable == Focusable::no) flags |= Qt::WindowDoesNotAcceptFocus;
        m_widget.setWindowFlags(flags);
        m_widget.setAttribute(Qt::WA_ShowWithoutActivating);
        m_layout = new QVBoxLayout(&m_widget);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    QWidget& widget() { return m_widget; }
    void setContent(QWidget* content) {
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (content) m_layout->addWidget(content);
    }
    bool visible() const override { return m_widget.isVisible(); }
    ScreenRect frame() const override {
        const QRect g = m_widget.geometry();
        return ScreenRect{static_cast<double>(g.x()), static_cast<double>(g.y()),
                          static_cast<double>(g.width()), static_cast<double>(g.height())};
    }
    void setFrame(const ScreenRect& frame) override {
        m_widget.setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y),
                             static_cast<int>(frame.width), static_cast<int>(frame.height));
    }
    void show(WindowFocus focus) override {
        m_widget.show();
        m_widget.raise();
        if (focus == WindowFocus::take) m_widget.activateWindow();
    }
    void hide() override { m_widget.hide(); }

  private:
    QWidget m_widget;
    QVBoxLayout* m_layout = nullptr;
};

class DesktopScreens final : public Screens {
  public:
    DesktopScreens() {
        auto* app = qGuiApp;
        QObject::connect(app, &QGuiApplication::screenAdded, &m_context, [this](QScreen* s) {
            watch(s);
            changed();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &m_context,
                         [this](QScreen*) { changed(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &m_context,
                         [this](QScreen*) { changed(); });
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
    }
    std::vector<Screen> screens() const override {
        std::vector<Screen> out;
        for (QScreen* s : QGuiApplication::screens()) {
            auto number = m_numbers.find(s);
            const QRect g = s->geometry();
            const QRect a = s->availableGeometry();
            Screen screen;
            screen.number = number == m_numbers.end() ? 0 : number->second;
            screen.frame = {static_cast<double>(g.x()), static_cast<double>(g.y()),
                            static_cast<double>(g.width()), static_cast<double>(g.height())};
            screen.available = {static_cast<double>(a.x()), static_cast<double>(a.y()),
                                static_cast<double>(a.width()), static_cast<double>(a.height())};
            if (s == QGuiApplication::primaryScreen())
                out.insert(out.begin(), screen);
            else
                out.push_back(screen);
        }
        return out;
    }
    ScreenPoint pointer() const override {
        const QPoint p = QCursor::pos();
        return ScreenPoint{static_cast<double>(p.x()), static_cast<double>(p.y())};
    }
    void setOnChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

  private:
    void watch(QScreen* s) {
        m_numbers.emplace(s, ++m_next);
        QObject::connect(s, &QScreen::geometryChanged, &m_context,
                         [this](const QRect&) { changed(); });
        QObject::connect(s, &QScreen::availableGeometryChanged, &m_context,
                         [this](const QRect&) { changed(); });
    }
    void changed() {
        if (m_changed) m_changed();
    }
    QObject m_context;
    std::map<const QScreen*, uint32_t> m_numbers;
    uint32_t m_next = 0;
    std::function<void()> m_changed;
};

// The app's own clicks and keys are not watched yet; nothing outside is seen.
class QuietMonitors final : public EventMonitors {
  public:
    void setGlobalPress(GlobalPress pressed) override { m_global = std::move(pressed); }
    void setLocal(Local handler) override { m_local = std::move(handler); }

  private:
    GlobalPress m_global;
    Local m_local;
};

int runApp(int argc, char** argv) {
    const AppStart start = appStart(std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
    if (start.forceXcb) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (start.needsX11 && !displayReachable()) {
        std::fputs(
            "korvane: no display to show the tray app on (DISPLAY is not set or cannot be "
            "reached); the command-line modes need none\n",
            stderr);
        return 0;
    }
    const bool wayland = start.wayland;
    const bool seam = [] {
        const char* value = std::getenv("KORVANE_TEST_SEAM");
        return value && std::string(value) == "1";
    }();

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setDesktopFileName(QStringLiteral("dev.korvane.Korvane"));

    // The controller and the windows exist only in the first instance; the handlers below reach
    // them once they do.
    PanelController* controller = nullptr;
    WidgetWindow* panelWindow = nullptr;
    WidgetWindow* islandWindow = nullptr;
    StatusItem* statusItem = nullptr;
    QtAppInstance instance;
    QtAppInstance::Handlers handlers{.activate = [&] {
        if (controller) controller->reopen();
    }};
    if (seam) {
        handlers.state = [&]() -> std::string {
            if (!controller) return "{}";
            return seamState(*controller, *statusItem,
                             WindowState{.panelVisible = panelWindow->visible(),
                                         .panelFocused = panelWindow->widget().isActiveWindow(),
                                         .islandVisible = islandWindow->visible()});
        };
        handlers.answer = [&](const std::string& id, const std::string& answer) {
            return controller && seamAnswer(controller->model(), id, answer);
        };
    }
    // A second start hands over to the first and leaves it the socket and the name.
    if (instance.claim(std::move(handlers)) == QtAppInstance::Claim::secondary) return 0;

    palette::applyDarkLook(app);
    loadPinnedFonts();

    QtScheduler scheduler;
    SystemClock clock;
    JsonFileDefaults defaults(JsonFileDefaults::defaultPath());
    const std::string& home = paths::homeDirectory();
    const std::vector<std::string> dataFolders = paths::dataSearchFolders(home);

    QtStatusItem tray;
    statusItem = &tray;
    WidgetWindow panel(WidgetWindow::Focusable::yes);
    WidgetWindow island(WidgetWindow::Focusable::no);
    panelWindow = &panel;
    islandWindow = &island;
    DesktopScreens screens;
    QuietMonitors monitors;
    XdgWorkspace workspace(XdgWorkspace::defaults());
    std::unique_ptr<XcbHotKey> hotKey;
    if (!wayland) hotKey = std::make_unique<XcbHotKey>();

    WorkerTicker workers(clock, scheduler);
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds(clock, scheduler);
    ViewContext context{.clock = clock,
                        .scheduler = scheduler,
                        .workers = workers,
                        .frames = frames,
                        .artwork = artwork,
                        .seconds = seconds,
                        .workspace = &workspace};

    std::shared_ptr<HttpClient> http = CurlHttpClient::create(scheduler, clock);
    auto owned = std::make_unique<PanelController>(PanelController::Dependencies{
        .scheduler = scheduler,
        .clock = clock,
        .defaults = &defaults,
        .statusItem = tray,
        .panel = panel,
        .island = island,
        .screens = screens,
        .monitors = monitors,
        .workspace = workspace,
        .hotKey = hotKey.get(),
        .home = home,
        .socketPath = LocalRelay::defaultPath(),
        .diskWorker = std::make_unique<BoundedWorker>(kWorkerBound),
        .reader = std::make_unique<DiskReader>(home, clock),
        .fileEvents = InotifyFileEvents::open(scheduler),
        .planTransport = http,
        .iconFile = [dataFolders](const std::string& icon) { return iconFile(icon, dataFolders); },
        .onIcons =
            [&artwork](const std::map<std::string, std::string>& icons) {
                artwork.update(icons);
            }});
    controller = owned.get();
    PanelModel& model = controller->model();

    panel.setContent(new PanelView(model, context));
    controller->behaviour().onIslandPlaced = [&](const IslandPlacement& placement) {
        island.setContent(new MiniIsland(
            model.indicator(), placement, [&] { controller->behaviour().islandClicked(); },
            [&] {
                if (model.onPlacement) model.onPlacement();
            },
            workers, frames));
    };
    controller->onQuitChosen = [] { QCoreApplication::quit(); };

    std::unique_ptr<QSocketNotifier> hotKeyNotifier;
    if (hotKey && hotKey->fd() >= 0) {
        hotKeyNotifier = std::make_unique<QSocketNotifier>(hotKey->fd(), QSocketNotifier::Read);
        QObject::connect(hotKeyNotifier.get(), &QSocketNotifier::activated,
                         [&] { controller->hotKeyReadable(); });
    }
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (catchQuitSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            QCoreApplication::quit();
        });
    }

    controller->launch();
    const int status = QApplication::exec();
    controller->quit();
    // The views observe the model: they go before it.
    panel.setContent(nullptr);
    island.setContent(nullptr);
    controller->behaviour().onIslandPlaced = {};
    controller = nullptr;
    owned.reset();
    // A worker still reading must not see the objects it borrows torn down under it.
    if (BoundedWorker::abandoned()) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace
}  // namespace korvane

extern "C" int korvane_app_main(int argc, char** argv) {
    return korvane::runApp(argc, argv);
}
