// The sessions tab, read from a fixture home through the app's own disk reader.
//
//   {"view": "sessions", "home": "sample", "width": 380, "height": 600,
//    "search": "", "filter": null, "archive": false, "presentation": false, "moves": 0,
//    "unread": [1, 3], "requests": [2], "hover": 0, "expanded": null, "issues": {"OpenCode":
//    "busy"}}
//
// "home": "sample" is the realistic sample home, "empty" a home with no agent data, "loading"
// no read at all. "unread" marks the sessions of those places in the list (1-based), "requests"
// queues an approval for each. "moves" presses Down that many times (negative: Up); "hover" puts
// the pointer on the row of that index (1-based; 0 none). "issues" replaces the read's source
// issues.

#include <QApplication>
#include <QEnterEvent>

#include "app/model/DiskPipeline.h"
#include "app/model/DiskReader.h"
#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"
#include "app/views/panel/SessionListView.h"
#include "app/views/panel/SessionRow.h"
#include "support/FixtureHome.h"
#include "support/SampleHome.h"
#include "support/SessionFixtures.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

std::optional<MonitorFailure> failureNamed(const std::string& name) {
    for (MonitorFailure f : {MonitorFailure::busy, MonitorFailure::unavailable,
                             MonitorFailure::unsupported, MonitorFailure::missing})
        if (rawValue(f) == name) return f;
    return std::nullopt;
}

std::optional<QImage> sessionsShot(const Json& s) {
    const Date now = dateFromUnix(1.76e9);
    testing::ModelHarness h(now);
    PanelModel& model = h.model;
    testing::FixtureHome home;
    const std::string kind = s.value("home", std::string("sample"));
    if (kind == "sample") testing::writeSampleHome(home, now);
    if (kind != "loading") {
        DiskReader reader(home.path(), h.clock);
        DiskPipeline::Read read{SourceChanges::all(), {}, Force::no};
        applyDiskResult(model, reader.snapshot(read.changes, read.paused, read.force), read, now);
    }
    if (s.contains("issues") && s["issues"].is_object()) {
        std::map<std::string, SourceIssue> issues;
        for (const auto& [source, reason] : s["issues"].items())
            if (reason.is_string())
                if (auto failure = failureNamed(reason.get<std::string>())) {
                    SourceIssue issue;
                    issue.reason = *failure;
                    issues[source] = issue;
                }
        model.setSourceIssues(std::move(issues));
    }
    if (s.value("presentation", false)) model.setPresentationMode(true);
    if (s.value("archive", false)) model.setShowArchive(true);
    if (s.contains("filter") && s["filter"].is_string())
        model.setFilter(s["filter"].get<std::string>());
    if (s.contains("expanded") && s["expanded"].is_boolean())
        model.setRecentExpanded(s["expanded"].get<bool>());
    std::set<std::string> unread = model.settings().unread();
    const std::vector<AgentEvent> shown = model.groups().matches();
    for (const Json& index : s.value("unread", Json::array()))
        if (index.is_number_integer() && index.get<int>() >= 1 &&
            index.get<size_t>() <= shown.size())
            unread.insert(shown[index.get<size_t>() - 1].id());
    model.setUnread(std::move(unread));
    for (const Json& index : s.value("requests", Json::array()))
        if (index.is_number_integer() && index.get<int>() >= 1 &&
            index.get<size_t>() <= shown.size())
            model.accept(testing::approvalRequest(shown[index.get<size_t>() - 1], now),
                         [](std::string, std::function<void(bool)>) {});

    testing::FakeScheduler& scheduler = h.scheduler;
    testing::ViewServices views(h.clock, scheduler);
    ViewContext& context = views.context;

    SessionListView view(model, context);
    view.resize(s.value("width", 380), s.value("height", 600));
    view.show();
    const std::string search = s.value("search", std::string());
    if (!search.empty()) model.setSearchText(search);
    for (int moves = s.value("moves", 0); moves != 0; moves += moves > 0 ? -1 : 1)
        model.move(moves > 0 ? 1 : -1);
    h.turn();
    if (const int hover = s.value("hover", 0); hover > 0) {
        int index = 0;
        for (const std::string& id : view.rowIds())
            if (SessionRow* row = view.row(id); row && ++index == hover) {
                QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                QApplication::sendEvent(row, &enter);
            }
    }
    return picture(view);
}

const ShotRegistration kSessions("sessions", sessionsShot);

}  // namespace
}  // namespace korvane::shots
