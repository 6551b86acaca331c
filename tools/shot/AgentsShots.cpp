// The agents tab, from a fixture home read by the app's own disk reader and diagnostics, with
// what the scenario adds on top.
//
//   {"view": "agents", "width": 412,
//    "sessions": [{"source": "Codex", "count": 3}, {"source": "my-agent"}],
//    "children": [{"source": "Kimi"}],          (sub-sessions: they make no card)
//    "paused": ["Kimi"], "disabled": ["Codex"], "running": ["Claude Chat"],
//    "installed": ["Claude Code"], "cli": ["Codex"], "handlers": ["OpenCode"],
//    "statusLine": false, "issues": {"MiniMax Code": {"reason": "busy", "lastSuccess": -600}},
//    "acceptsRequests": true, "requestPopups": true, "shortcutUnavailable": false}
//
// Times in "issues" are seconds from the scenario's now (2026-03-02 12:00 UTC), shown in ru_RU
// and UTC; the home holds no agent data, so the reader's own result is the empty machine's.
// The whole tab is drawn, unscrolled.

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/DiskPipeline.h"
#include "app/model/DiskReader.h"
#include "app/model/ModelHarness.h"
#include "app/model/PanelModel.h"
#include "app/views/ViewServices.h"
#include "app/views/tabs/SourcesView.h"
#include "bridge/AgentDiagnostics.h"
#include "support/FixtureHome.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

// 2026-03-02 12:00 UTC: the same picture on every day it is made.
constexpr Date kNow = 794145600;

std::set<std::string> names(const Json& s, const char* key) {
    std::set<std::string> out;
    for (const Json& name : s.value(key, Json::array()))
        if (name.is_string()) out.insert(name.get<std::string>());
    return out;
}

std::optional<MonitorFailure> failureNamed(const std::string& name) {
    for (auto failure : {MonitorFailure::busy, MonitorFailure::unavailable,
                         MonitorFailure::unsupported, MonitorFailure::missing})
        if (rawValue(failure) == name) return failure;
    return std::nullopt;
}

std::vector<AgentEvent> sessionsOf(const Json& list, bool children, Date now) {
    std::vector<AgentEvent> out;
    int serial = 0;
    for (const Json& entry : list) {
        const int count = entry.value("count", 1);
        for (int i = 0; i < count && i < 100; ++i) {
            AgentEvent event;
            event.source = entry.value("source", std::string("Codex"));
            event.session = (children ? "child-" : "session-") + std::to_string(++serial);
            event.date = now - 60 * serial;
            event.title = "task " + event.session;
            if (children) event.parent = "session-0";
            out.push_back(std::move(event));
        }
    }
    return out;
}

std::optional<QImage> agentsShot(const Json& s) {
    // Times of day as a Russian user in UTC sees them, whatever this machine's settings.
    qputenv("TZ", "UTC");
    ::tzset();
    testing::ModelHarness h(kNow);
    FakeClock& clock = h.clock;
    FakeScheduler& scheduler = h.scheduler;
    PanelModel& model = h.model;
    for (const std::string& source : names(s, "paused"))
        model.setPaused(SubscriptionMonitor::Paused::yes, source);
    model.setDisabled(names(s, "disabled"));
    model.setAcceptsRequests(s.value("acceptsRequests", true));
    model.setRequestPopups(s.value("requestPopups", true));
    model.setShortcutUnavailable(s.value("shortcutUnavailable", false));
    model.setRunningClients(names(s, "running"));
    model.setInstalledClients(names(s, "installed"));

    // The first full read of an empty home, as the app's pipeline makes it; the tool folders
    // outside the home are left out, so this machine's own tools do not show.
    testing::FixtureHome home;
    DiskReader reader(home.path(), clock);
    const DiskPipeline::Read read{SourceChanges::all(), model.settings().paused(), Force::yes};
    DiskReading::Result result = reader.snapshot(read.changes, read.paused, read.force);
    result.diagnostics = AgentDiagnostics::read(home.path(), read.paused, {home.at("no-tools")});
    for (const std::string& source : names(s, "cli"))
        result.diagnostics->cli.insert(source);
    for (const std::string& source : names(s, "handlers"))
        result.diagnostics->handlers.insert(source);
    result.diagnostics->statusLine = s.value("statusLine", result.diagnostics->statusLine);
    const Json issues = s.value("issues", Json::object());
    for (const auto& [source, issue] : issues.items()) {
        const auto reason = failureNamed(issue.value("reason", std::string()));
        if (!reason) return std::nullopt;
        SourceIssue entry{*reason, std::nullopt, kNow + 2, 2};
        if (issue.contains("lastSuccess"))
            entry.lastSuccess = kNow + issue.value("lastSuccess", 0.0);
        result.issues[source] = entry;
    }
    if (!result.events) result.events.emplace();
    for (auto& event : sessionsOf(s.value("sessions", Json::array()), false, kNow))
        result.events->push_back(std::move(event));
    for (auto& event : sessionsOf(s.value("children", Json::array()), true, kNow))
        result.events->push_back(std::move(event));
    applyDiskResult(model, std::move(result), read, kNow);
    scheduler.runPosted();

    testing::ViewServices views(clock, scheduler);
    ViewContext& context = views.context;
    SourcesView view(model, context);
    view.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    const int width = s.value("width", 412);
    view.resize(width, 400);
    view.show();
    QApplication::processEvents();
    // Tall enough for the whole column, so the picture needs no scrolling.
    auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("sourcesScroll"));
    for (int pass = 0; pass < 4 && scroll->verticalScrollBar()->maximum() > 0; ++pass) {
        view.resize(width, view.height() + scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    return picture(view);
}

const ShotRegistration kAgents("agents", agentsShot);

}  // namespace
}  // namespace korvane::shots
