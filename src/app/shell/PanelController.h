#pragma once
// The running app's composition root: it makes the panel model and drives it from the outside
// world. Launch starts the relay on the per-user socket (a failure marks the channel
// unavailable), the file watcher and the disk pipeline, restores the saved plan connections,
// grabs the hot key, puts the tray item up and opens the panel once without focus. The tray
// title follows the island indicator; the installed and running desktop clients of the
// agents are looked up through the workspace on every refresh.
//
// Quit, in this order: the watcher and the pipeline's timers stop; every pending interactive
// hook is handed back; the relay stops and removes its socket; the Codex app-server child is
// stopped; the disk worker is given a bounded time (see BoundedWorker); the hot key and the
// tray item go.
//
// Plain C++ over the ports, so the whole of it runs on fakes; the Qt side (windows, views,
// the hot key's descriptor, signals, the session bus) is AppMain's.
//
// Ownership: owns the model, the behaviour, the pipeline, the relay and the watcher; the
// scheduler, the clock, the defaults and the ports are borrowed and must outlive it.
// Thread: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DiskPipeline.h"
#include "app/model/DiskReading.h"
#include "app/model/PanelBehaviour.h"
#include "app/model/PanelModel.h"
#include "app/model/SessionJump.h"
#include "bridge/LocalRelay.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/EventMonitors.h"
#include "platform/FileEvents.h"
#include "platform/HotKey.h"
#include "platform/HttpClient.h"
#include "platform/Lifeline.h"
#include "platform/PanelWindow.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"
#include "platform/SerialWorker.h"
#include "platform/StatusItem.h"
#include "platform/Workspace.h"
#include "sessions/SourceWatcher.h"

namespace korvane {

// The tray title: " !" while a request waits, else " " and the number of running and
// waiting sessions, else nothing; always nothing in island mode.
std::string statusTitle(const IslandActivity& activity, bool hasRequest, bool island);
// The tray tooltip: what the hot key's grab says (shortcutToolTip), and the title's count on a
// second line for hosts that draw no badge.
std::string statusToolTip(const std::string& title, const std::string& shortcutText);

class PanelController {
  public:
    struct Dependencies {
        Scheduler& scheduler;
        const Clock& clock;
        Defaults* defaults = nullptr;
        StatusItem& statusItem;
        PanelWindow& panel;
        PanelWindow& island;
        Screens& screens;
        EventMonitors& monitors;
        Workspace& workspace;
        // None: no global keys (a Wayland session).
        HotKey* hotKey = nullptr;
        std::string home;
        std::string socketPath;
        // The disk pipeline's worker and reader.
        std::unique_ptr<SerialWorker> diskWorker;
        std::unique_ptr<DiskReading> reader;
        // None: no watcher; the pipeline then scans every 5 s.
        std::unique_ptr<FileEvents> fileEvents;
        std::shared_ptr<HttpClient> planTransport = {};
        CodexLimitChecks::Read codexRead = {};
        std::shared_ptr<SubscriptionMonitor> subscriptions = {};
        // Where desktop entries' icons are looked up, and who receives them (source → file).
        std::function<std::optional<std::string>(const std::string& icon)> iconFile = {};
        std::function<void(const std::map<std::string, std::string>& icons)> onIcons = {};
        RelayTimings relayTimings = {};
    };

    explicit PanelController(Dependencies dependencies);
    // Runs the quit path when it has not run.
    ~PanelController();
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    // The tray's "Завершить Korvane": the app leaves its event loop (and then calls quit()).
    std::function<void()> onQuitChosen;

    void launch();
    void quit();
    // Another start of the app (the session bus's Activate): the panel opens focused.
    void reopen();
    // The hot key's descriptor became readable.
    void hotKeyReadable();
    void refresh();

    PanelModel& model() { return *m_model; }
    const PanelModel& model() const { return *m_model; }
    PanelBehaviour& behaviour() { return *m_behaviour; }
    bool watching() const { return m_watcher != nullptr; }
    bool quitting() const { return m_quit; }

  private:
    void updateMenuCount();
    void updateClients();
    void installShortcut();
    void shortcutStatus();
    void jump(const AgentEvent& session);
    void startRelay();

    Scheduler& m_scheduler;
    const Clock& m_clock;
    StatusItem& m_statusItem;
    PanelWindow& m_panel;
    Screens& m_screens;
    Workspace& m_workspace;
    HotKey* m_hotKey;
    std::string m_home;
    std::string m_socketPath;
    RelayTimings m_relayTimings;
    std::unique_ptr<FileEvents> m_fileEvents;
    std::function<std::optional<std::string>(const std::string&)> m_iconFile;
    std::function<void(const std::map<std::string, std::string>&)> m_onIcons;

    std::unique_ptr<PanelModel> m_model;
    std::unique_ptr<PanelBehaviour> m_behaviour;
    std::unique_ptr<SessionJump> m_jump;
    std::unique_ptr<DiskPipeline> m_pipeline;
    std::unique_ptr<LocalRelay> m_relay;
    std::unique_ptr<SourceWatcher> m_watcher;
    IslandIndicator::ObserverId m_indicatorObserver = 0;
    PanelModel::ObserverId m_modelObserver = 0;
    bool m_launched = false;
    bool m_quit = false;
    Lifeline m_lifeline;
};

}  // namespace korvane
