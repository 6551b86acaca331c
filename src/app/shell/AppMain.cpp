// The tray app's entry inside the app module: checks for a display, claims the single
// instance on the session bus, builds the ports, the views and the controller, and runs the
// Qt event loop until the tray's quit or SIGTERM, SIGINT or SIGHUP.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSocketNotifier>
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
#include "platform/qt/QtEventMonitors.h"
#include "platform/qt/QtPanelWindow.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtScreens.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/qt/SleepWatch.h"
#include "platform/x11/XcbHotKey.h"
#include "platform/xdg/DesktopMotion.h"
#include "platform/xdg/XdgWorkspace.h"

namespace korvane {
namespace {

// A read stuck at quit gets this long before the process leaves without it.
constexpr double kWorkerBound = 2.0;

// Read end first, write end second. Global because a signal handler is given no context of its
// own.
int g_signalPipe[2] = {-1, -1};

// Limited to write, which may be called from a signal handler. The pipe does not block, so a full
// one drops the byte; that loses nothing, as the unread bytes already wake the loop.
void onQuitSignal(int) {
    // write can change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP reach the event loop through a pipe: the handler only writes.
bool catchQuitSignals() {
    // The non-blocking mode serves both ends: the handler cannot stall, and the loop that drains
    // the pipe ends once it is empty. On failure no handler is installed and the signals keep
    // their previous action.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

// Opens and drops a trial connection to the display named by DISPLAY. It runs before QApplication
// is built, because Qt ends the process itself when its xcb platform finds no display.
bool displayReachable() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even when it fails, so the error check decides; that object
    // still has to be disconnected.
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return reachable;
}

// The pointer entering and leaving the panel and the island, for the hover rules.
class PointerWatch final : public QObject {
  public:
    // Both widgets must be alive here. Destroying this object removes its filters from them.
    PointerWatch(PanelBehaviour& behaviour, QWidget* panel, QWidget* island)
        : m_behaviour(behaviour), m_panel(panel), m_island(island) {
        panel->installEventFilter(this);
        island->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed on two widgets only, so whatever is not the panel is the island.
        const EventTarget target = watched == m_panel ? EventTarget::panel : EventTarget::island;
        if (event->type() == QEvent::Enter) m_behaviour.pointerEntered(target);
        if (event->type() == QEvent::Leave) m_behaviour.pointerExited(target);
        // The event is only observed; false lets the widget handle it as usual.
        return false;
    }

  private:
    PanelBehaviour& m_behaviour;
    QObject* m_panel;
    QObject* m_island;
};

// Locals are declared in the order they depend on each other, so whatever the controller borrows
// is declared before it. The end of the function takes the views and the controller down by hand,
// since their order matters and a stuck read may force an early exit.
int runApp(int argc, char** argv) {
    const AppStart start = appStart(std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
    // Qt chooses its platform while QApplication is constructed, so the variable must be set
    // before that. With WAYLAND_DISPLAY=wayland-0 and no platform chosen, forceXcb is true and
    // needsX11 keeps its default of true, so the X display is probed as well.
    if (start.forceXcb) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (start.needsX11 && !displayReachable()) {
        std::fputs(
            "korvane: no display to show the tray app on (DISPLAY is not set or cannot be "
            "reached); the command-line modes need none\n",
            stderr);
        // A missing display counts as an ordinary exit, not a failure.
        return 0;
    }
    const bool wayland = start.wayland;
    const bool seam = [] {
        const char* value = std::getenv("KORVANE_TEST_SEAM");
        return value && std::string(value) == "1";
    }();

    QApplication app(argc, argv);
    // The app lives in the tray, so closing or hiding its windows must not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setDesktopFileName(QStringLiteral("dev.korvane.Korvane"));

    // The controller and the windows exist only in the first instance; the handlers below reach
    // them once they do.
    PanelController* controller = nullptr;
    QtPanelWindow* panelWindow = nullptr;
    QtPanelWindow* islandWindow = nullptr;
    StatusItem* statusItem = nullptr;
    // Declared after the pointers its handlers capture by reference, so they outlive it.
    QtAppInstance instance;
    QtAppInstance::Handlers handlers{.activate = [&] {
        // Does nothing while the app is still starting or already closing, when controller is
        // null.
        if (controller) controller->reopen();
    }};
    if (seam) {
        handlers.state = [&]() -> std::string {
            // One test of controller covers the other pointers too: they are set before it and it
            // is cleared before their objects go.
            if (!controller) return "{}";
            return seamState(*controller, *statusItem,
                             WindowState{.panelVisible = panelWindow->visible(),
                                         .panelFocused = panelWindow->widget()->isActiveWindow(),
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
    QtPanelWindow panel(WindowRole::panel, nullptr);
    QtPanelWindow island(WindowRole::island, nullptr);
    panelWindow = &panel;
    islandWindow = &island;
    QtScreens screens;
    QtEventMonitors monitors(panel.widget(), island.widget());
    XdgWorkspace workspace(XdgWorkspace::defaults());
    // Stays null in a Wayland session, which the controller takes as having no global key. The
    // controller gets a bare pointer; ownership stays here.
    std::unique_ptr<XcbHotKey> hotKey;
    if (!wayland) hotKey = std::make_unique<XcbHotKey>();

    WorkerTicker workers(clock, scheduler);
    if (desktopMotion() == DesktopMotion::reduced) workers.setMotion(Motion::reduced);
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
    // The controller keeps references to the objects above, so it has to be destroyed before them.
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
    // From here on the instance handlers and the wake handler reach a live controller.
    controller = owned.get();
    PanelModel& model = controller->model();
    // The footer's tooltip explains why there is no global key.
    if (wayland) model.setGlobalKeysUnsupported(true);

    panel.setContent(new PanelView(model, context));
    // Each placement builds a new island view for that position, with the indicator read from the
    // model. The callback is set before launch so that the first placement is not missed.
    controller->behaviour().onIslandPlaced = [&](const IslandPlacement& placement) {
        island.setContent(new MiniIsland(
            model.indicator(), placement, [&] { controller->behaviour().islandClicked(); },
            [&] {
                // Looked up at the time of the call, so a handler assigned after the view was
                // built is still used.
                if (model.onPlacement) model.onPlacement();
            },
            workers, frames));
    };
    // Only ends exec; the teardown after it does the actual closing.
    controller->onQuitChosen = [] { QCoreApplication::quit(); };
    PointerWatch pointer(controller->behaviour(), panel.widget(), island.widget());
    controller->behaviour().onTextEdit = [](KeyAction action) {
        // The cast gives null both when nothing has focus and when the focused widget is not a
        // line edit; the key action is then ignored.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!field) return;
        switch (action) {
            case KeyAction::selectAll:
                field->selectAll();
                break;
            case KeyAction::undo:
                field->undo();
                break;
            case KeyAction::cut:
                field->cut();
                break;
            case KeyAction::copy:
                field->copy();
                break;
            case KeyAction::paste:
                field->paste();
                break;
            default:
                break;
        }
    };

    std::unique_ptr<QSocketNotifier> hotKeyNotifier;
    // A negative descriptor has nothing to watch, so the key goes without a notifier.
    if (hotKey && hotKey->fd() >= 0) {
        hotKeyNotifier = std::make_unique<QSocketNotifier>(hotKey->fd(), QSocketNotifier::Read);
        QObject::connect(hotKeyNotifier.get(), &QSocketNotifier::activated,
                         [&] { controller->hotKeyReadable(); });
    }
    std::unique_ptr<QSocketNotifier> signalNotifier;
    // Without the pipe the signals keep their previous action, by default ending the process
    // without the teardown below.
    if (catchQuitSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] {
            char buffer[16];
            // Leftover bytes would make the notifier fire again. With 20 bytes waiting, the reads
            // return 16, then 4, then -1 as the pipe is empty.
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            QCoreApplication::quit();
        });
    }

    // After a sleep everything is read again (the screens' own watch re-places the windows).
    SleepWatch wake(QDBusConnection::systemBus(), [&] {
        // The watch outlives the controller, which is destroyed by hand below, hence the test.
        if (controller) controller->refresh();
    });

    // Comes after every callback is set, because launching already shows the panel and starts
    // reading.
    controller->launch();
    const int status = QApplication::exec();
    // Silences the controller's callbacks and stops its sources while the views and the model
    // still exist.
    controller->quit();
    // The views observe the model: they go before it.
    panel.setContent(nullptr);
    island.setContent(nullptr);
    // The callback builds views on the model, so it is cleared before the model goes.
    controller->behaviour().onIslandPlaced = {};
    controller->behaviour().onTextEdit = {};
    // Cleared before the destruction, so a handler that runs during it finds null and not a
    // half-destroyed controller.
    controller = nullptr;
    owned.reset();
    // A worker still reading must not see the objects it borrows torn down under it.
    if (BoundedWorker::abandoned()) {
        // _exit skips destructors and the flushing of streams, so buffered output is written out
        // by hand first.
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace
}  // namespace korvane

// C linkage keeps the exported name unmangled, so that it equals kAppEntrySymbol when looked up in
// the module.
extern "C" int korvane_app_main(int argc, char** argv) {
    return korvane::runApp(argc, argv);
}
