/*
 * Connects the panel's model, behaviour, disk pipeline and hook relay to the desktop ports and
 * carries events between them. The constructor only builds the parts; launch sets the callbacks,
 * starts the relay and the reading and shows the panel, and quit takes this apart again. Both take
 * effect once, and launch does nothing after quit. Callbacks handed to longer-lived objects check
 * a shared lifeline, which quit ends before anything else. Changes that affect the tray end in
 * updateMenuCount.
 */
#include "app/shell/PanelController.h"

#include <cmath>
#include <set>
#include <utility>

#include "app/model/DesktopClients.h"
#include "app/model/PanelShortcut.h"
#include "bridge/AgentDiagnostics.h"
#include "core/DesktopBundles.h"

namespace korvane {
namespace {

// How far the displayed time may be from the clock before a tick corrects it: shown 1000 stays at
// 1029 and moves at 1030.
constexpr double kDisplayDrift = 30;

}  // namespace

// The first case that applies wins: an enabled island leaves the title empty, a request shows the
// mark, and otherwise the sessions are counted. With 2 running and 1 waiting the title is " 3";
// with none it is empty.
std::string statusTitle(const IslandActivity& activity, bool hasRequest, bool island) {
    if (island) return {};
    if (hasRequest) return " !";
    const int n = activity.running + activity.waiting;
    return n >= 1 ? " " + std::to_string(n) : std::string();
}

std::string statusToolTip(const std::string& title, const std::string& shortcutText) {
    std::string text = shortcutText;
    // Hosts that draw no badge still tell the count.
    if (!title.empty()) {
        text.append("\n");
        // Drops the leading space that statusTitle puts before its text, so " 3" becomes a second
        // line reading "3". Requires a non-empty title.
        text.append(title.substr(1));
    }
    return text;
}

PanelController::PanelController(Dependencies dependencies)
    : m_scheduler(dependencies.scheduler),
      m_clock(dependencies.clock),
      m_statusItem(dependencies.statusItem),
      m_panel(dependencies.panel),
      m_screens(dependencies.screens),
      m_workspace(dependencies.workspace),
      m_hotKey(dependencies.hotKey),
      m_home(std::move(dependencies.home)),
      m_socketPath(std::move(dependencies.socketPath)),
      m_relayTimings(dependencies.relayTimings),
      m_fileEvents(std::move(dependencies.fileEvents)),
      m_iconFile(std::move(dependencies.iconFile)),
      m_onIcons(std::move(dependencies.onIcons)) {
    // Built first, because the behaviour, the jump and the pipeline below all refer to it.
    m_model = std::make_unique<PanelModel>(
        PanelModel::Dependencies{.scheduler = m_scheduler,
                                 .clock = m_clock,
                                 .defaults = dependencies.defaults,
                                 .subscriptions = std::move(dependencies.subscriptions),
                                 .planTransport = std::move(dependencies.planTransport),
                                 .codexRead = std::move(dependencies.codexRead)});
    m_behaviour =
        std::make_unique<PanelBehaviour>(*m_model, m_scheduler, m_clock,
                                         PanelBehaviour::Ports{.panel = dependencies.panel,
                                                               .island = dependencies.island,
                                                               .screens = dependencies.screens,
                                                               .monitors = dependencies.monitors});
    m_jump = std::make_unique<SessionJump>(*m_model, m_workspace, [this] { m_behaviour->hide(); });
    m_pipeline = std::make_unique<DiskPipeline>(DiskPipeline::Dependencies{
        .scheduler = m_scheduler,
        .clock = m_clock,
        .worker = std::move(dependencies.diskWorker),
        .reader = std::move(dependencies.reader),
        .paused = [model = m_model.get()] { return model->settings().paused(); }});
    // Only constructed here; it listens once launch calls startRelay.
    m_relay = std::make_unique<LocalRelay>(m_socketPath, m_scheduler, m_clock, m_relayTimings);
}

PanelController::~PanelController() {
    // Covers an owner that never called quit; after an earlier call this does nothing.
    quit();
}

void PanelController::launch() {
    if (m_launched || m_quit) return;
    m_launched = true;
    PanelModel& model = *m_model;

    m_pipeline->onResult = [this](DiskReading::Result result, const DiskPipeline::Read& read) {
        // The result goes into the model first, so the count is taken from the new sessions.
        applyDiskResult(*m_model, std::move(result), read, m_clock.now());
        updateMenuCount();
    };
    m_pipeline->onTick = [this] {
        const Date now = m_clock.now();
        // Requests expire on hidden panels too; only the displayed time depends on visibility.
        m_model->requests().expire(now);
        if (m_panel.visible() && std::fabs(m_model->displayTime() - now) >= kDisplayDrift)
            m_model->setDisplayTime(now);
    };

    // The callbacks the behaviour leaves to the controller; each holds it through the lifeline.
    auto guarded = [this](auto task) {
        // Wraps a task so that it runs only while the lifeline lasts. The watch is held by value
        // and tested before this is used, so a call after quit returns without touching the
        // controller.
        return [watch = m_lifeline.watch(), this, task](auto&&... args) {
            if (!watch.ended()) task(*this, std::forward<decltype(args)>(args)...);
        };
    };
    model.onReadingChanged = guarded([](PanelController& self, const std::string& source) {
        SourceChanges changes;
        changes.sources.insert(source);
        // The source is marked in both sets, so one immediate read covers its sessions and its
        // usage.
        changes.usage.insert(source);
        self.m_pipeline->schedule(std::move(changes), DiskPipeline::Immediate::yes);
        self.updateMenuCount();
    });
    model.onRefresh = guarded([](PanelController& self) {
        self.refresh();
        self.m_model->subscriptions().refresh();
        self.m_model->codexLimits().check(self.m_clock.now(), CodexLimitChecks::Trigger::manual);
    });
    model.onJump =
        guarded([](PanelController& self, const AgentEvent& session) { self.jump(session); });

    m_statusItem.setActions(StatusItem::Actions{
        .toggle = guarded([](PanelController& self) { self.m_behaviour->toggle(); }),
        .open = guarded([](PanelController& self) { self.m_behaviour->show(WindowFocus::take); }),
        .quit = guarded([](PanelController& self) {
            if (self.onQuitChosen) self.onQuitChosen();
        })});

    startRelay();

    // The title follows the indicator (sessions, requests, archive, unread, expiry) and the
    // island setting.
    m_indicatorObserver = model.indicator().addObserver([this] { updateMenuCount(); });
    m_modelObserver = model.addObserver([this](const PanelModel::Changes& changes) {
        // Limited to the fields that feed the title or the tooltip; session changes arrive through
        // the indicator.
        if (changes.contains(PanelField::island) || changes.contains(PanelField::requests) ||
            changes.contains(PanelField::shortcutUnavailable) ||
            changes.contains(PanelField::shortcut))
            updateMenuCount();
    });

    model.onShortcutChanged = guarded([](PanelController& self) { self.installShortcut(); });
    // The callback above covers later changes; the current shortcut is grabbed here.
    installShortcut();

    // The watcher stays null without a file event port or when create yields none, and the
    // pipeline is told which case holds.
    if (m_fileEvents)
        m_watcher = SourceWatcher::create(
            m_home,
            [this, watch = m_lifeline.watch()](SourceChanges changes) {
                if (!watch.ended())
                    m_pipeline->schedule(std::move(changes), DiskPipeline::Immediate::no);
            },
            std::move(m_fileEvents), m_scheduler);
    m_pipeline->start(m_watcher ? DiskPipeline::Watcher::running : DiskPipeline::Watcher::none);

    model.subscriptions().restoreSaved();
    refresh();
    updateMenuCount();
    m_statusItem.show();
    // The panel appears at start without taking the keyboard focus; reopen and the tray's open
    // action do take it.
    m_behaviour->show(WindowFocus::keep);
}

void PanelController::startRelay() {
    const bool started =
        m_relay->start([this, watch = m_lifeline.watch()](Incoming incoming, RelayReply reply) {
            if (watch.ended()) {
                // A hook that arrives after quit began gets an empty answer at once instead of
                // waiting for one.
                reply(std::string(), [](bool) {});
                return;
            }
            // reply is captured by value, because the answer may come long after this handler has
            // returned.
            m_model->accept(incoming, [reply](std::string bytes, std::function<void(bool)> done) {
                reply(std::move(bytes), std::move(done));
            });
            updateMenuCount();
        });
    if (!started) m_model->setRelayAvailable(false);
}

void PanelController::quit() {
    if (m_quit) return;
    m_quit = true;
    // Ended first, so a callback fired by any later step is already ignored.
    m_lifeline.end();
    // Goes before the pipeline, on which its callback schedules reads.
    m_watcher.reset();
    m_pipeline->stop();
    m_model->onReadingChanged = {};
    m_model->onRefresh = {};
    m_model->onJump = {};
    m_model->onShortcutChanged = {};
    // The observers capture this without a lifeline check, so they must be removed before the
    // releases below change the requests.
    m_model->indicator().removeObserver(m_indicatorObserver);
    m_model->removeObserver(m_modelObserver);
    // Every waiting hook gets its empty answer before the socket goes.
    m_model->requests().releaseAll();
    m_relay.reset();
    m_model->codexLimits().stop();
    // The read in flight, if any, gets the worker's bounded time.
    m_pipeline.reset();
    // The hot key is borrowed, so its grab is given up here while the object stays with its owner.
    if (m_hotKey) m_hotKey->release();
    m_statusItem.setActions({});
    m_statusItem.hide();
}

void PanelController::reopen() {
    if (m_quit) return;
    m_behaviour->show(WindowFocus::take);
}

void PanelController::hotKeyReadable() {
    if (!m_hotKey || m_quit) return;
    // The status is read again afterwards, in case the events handled here changed it.
    m_hotKey->dispatch();
    shortcutStatus();
}

void PanelController::refresh() {
    if (m_quit) return;
    const Date now = m_clock.now();
    // Overdue requests go first, before the clients and the disk are read again. A visible panel
    // gets the current time without the drift limit that ticks apply.
    m_model->requests().expire(now);
    if (m_panel.visible()) m_model->setDisplayTime(now);
    updateClients();
    m_pipeline->refresh();
}

void PanelController::updateMenuCount() {
    const PanelModel& model = *m_model;
    const std::string title =
        statusTitle(model.indicator().activity(), !model.requests().prompts().empty(),
                    model.settings().island());
    // Title and tooltip are sent to the tray only when they differ, so frequent calls cost no
    // needless updates.
    if (title != m_statusItem.title()) m_statusItem.setTitle(title);
    // Having no hot key object is reported as the Wayland case, which is when runApp passes none.
    const HotKey::Status status = m_hotKey ? m_hotKey->status() : HotKey::Status::wayland;
    const std::string toolTip =
        statusToolTip(title, shortcutToolTip(model.settings().shortcut(), status));
    if (toolTip != m_statusItem.toolTip()) m_statusItem.setToolTip(toolTip);
}

void PanelController::updateClients() {
    recheckRunningClients(*m_model, m_workspace);
    std::set<std::string> installed;
    std::map<std::string, std::string> icons;
    for (const auto& [source, bundle] : AgentDiagnostics::desktopBundles()) {
        std::optional<DesktopApp> app = m_workspace.application(bundle);
        if (!app) continue;
        installed.insert(source);
        if (!m_iconFile || app->icon.empty()) continue;
        // A client without an icon name or file still counts as installed; it is only left out of
        // the icon map.
        if (std::optional<std::string> file = m_iconFile(app->icon)) icons[source] = *file;
    }
    // Called even with an empty map, so the receiver also learns that icons are gone.
    if (m_onIcons) m_onIcons(icons);
    if (installed != m_model->installedClients())
        m_model->setInstalledClients(std::move(installed));
}

void PanelController::installShortcut() {
    // With nothing to grab the shortcut is marked unavailable, and the tooltip is refreshed to
    // match.
    if (!m_hotKey) {
        m_model->setShortcutUnavailable(true);
        updateMenuCount();
        return;
    }
    const PanelShortcut shortcut = m_model->settings().shortcut();
    m_hotKey->grab(keysym(shortcut), modifierRoles(shortcut), [this, watch = m_lifeline.watch()] {
        // The pointer's position is read when the key is pressed, not when it is grabbed.
        if (!watch.ended()) m_behaviour->toggleFromKeyboard(m_screens.pointer());
    });
    // Publishes at once whether the grab succeeded.
    shortcutStatus();
}

void PanelController::shortcutStatus() {
    const bool unavailable = !m_hotKey || m_hotKey->status() != HotKey::Status::active;
    if (unavailable != m_model->shortcutUnavailable()) m_model->setShortcutUnavailable(unavailable);
    // The tooltip depends on the exact status, which can change while the unavailable flag stays
    // the same, so it is refreshed either way.
    updateMenuCount();
}

void PanelController::jump(const AgentEvent& session) {
    m_jump->open(session);
}

}  // namespace korvane
