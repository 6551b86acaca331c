// The panel root view in a model state.
//
//   {"view": "panel", "tab": "sessions", "sessions": [{"source": "Codex", "phase": "running"}],
//    "requests": 2, "requestAge": 12, "reviewing": false, "pinned": false,
//    "presentation": false, "shortcut": "space", "shortcutUnavailable": false, "wayland": false,
//    "filter": "Codex", "showArchive": false, "note": "…",
//    "notice": {"kind": "unconfirmed", "source": "Codex", "project": "/home/me/app"},
//    "step": 0, "tabContent": false, "width": 412, "height": 492}
//
// A notice kind is an outcome ("delivered", "unconfirmed", "expired", "returned",
// "cancelled"), a phase for an activity notice ("running", ...), or "lowQuota" with "minutes"
// and "used". "requestAge" is how many seconds ago the requests came (the chip's countdown).
// The tab views and the request card have pictures of their own, so their area stays empty
// unless "tabContent" is true.

#include <QCoreApplication>
#include <QStackedWidget>

#include "app/views/panel/PanelHarness.h"
#include "app/views/panel/PanelView.h"
#include "app/views/panel/PromptCard.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

using testing::PanelHarness;

std::optional<PanelNotice::Kind> noticeKind(const Json& n) {
    const std::string kind = n.value("kind", std::string());
    using Outcome = PanelNotice::Outcome;
    const std::pair<const char*, Outcome> outcomes[] = {{"delivered", Outcome::delivered},
                                                        {"unconfirmed", Outcome::unconfirmed},
                                                        {"expired", Outcome::expired},
                                                        {"returned", Outcome::returned},
                                                        {"cancelled", Outcome::cancelled}};
    for (const auto& [name, outcome] : outcomes)
        if (kind == name) return outcome;
    if (kind == "lowQuota")
        return PanelNotice::LowQuota{
            WindowLimit{n.value("minutes", int64_t(300)), n.value("used", 90.0), 0}};
    if (const auto phase = phaseFromRaw(kind)) return PanelNotice::Activity{*phase};
    return std::nullopt;
}

std::optional<QImage> panelShot(const Json& s) {
    PanelHarness h;
    PanelModel& model = h.model;
    std::vector<AgentEvent> disk;
    int n = 0;
    for (const Json& session : s.value("sessions", Json::array())) {
        const auto phase = phaseFromRaw(session.value("phase", std::string("idle")));
        if (!phase) return std::nullopt;
        disk.push_back(PanelHarness::session("s" + std::to_string(n++), *phase, h.clock.now(),
                                             session.value("source", std::string("Codex")),
                                             session.value("project", std::string())));
    }
    model.update(disk);
    const int requests = s.value("requests", 0);
    for (int i = 0; i < requests; ++i)
        h.request("r" + std::to_string(i));
    h.scheduler.advance(s.value("requestAge", 0.0));
    if (s.value("reviewing", false)) model.requests().review(std::nullopt);

    const std::string tab = s.value("tab", std::string("sessions"));
    if (tab == "usage")
        model.setTab(PanelTab::usage);
    else if (tab == "settings")
        model.setTab(PanelTab::settings);
    else if (tab != "sessions")
        return std::nullopt;
    if (s.contains("shortcut")) {
        const auto shortcut = panelShortcut(s.value("shortcut", std::string()));
        if (!shortcut) return std::nullopt;
        model.setShortcut(*shortcut);
    }
    model.setPinned(s.value("pinned", false));
    model.setPresentationMode(s.value("presentation", false));
    model.setShortcutUnavailable(s.value("shortcutUnavailable", false));
    model.setGlobalKeysUnsupported(s.value("wayland", false));
    model.setShowArchive(s.value("showArchive", false));
    if (s.contains("filter")) model.setFilter(s.value("filter", std::string()));
    if (s.contains("note")) model.setNote(s.value("note", std::string()));
    if (s.contains("notice")) {
        const Json& notice = s["notice"];
        const auto kind = noticeKind(notice);
        if (!kind) return std::nullopt;
        model.showNotice(PanelNotice{*kind, notice.value("source", std::string()),
                                     notice.value("project", std::string())});
    }
    h.clock.advance(s.value("step", 0) / 6.0);
    h.turn();

    PanelView view(model, h.context);
    view.resize(s.value("width", 412), s.value("height", 492));
    view.show();
    if (!s.value("tabContent", false)) {
        if (auto* content = view.findChild<QStackedWidget*>(QStringLiteral("tabContent")))
            for (int i = 0; i < content->count(); ++i)
                content->widget(i)->hide();
        for (QWidget* widget : view.findChildren<QWidget*>())
            if (dynamic_cast<PromptCard*>(widget)) widget->hide();
    }
    // Layouts settle through posted events, as they do before the first paint on screen.
    QCoreApplication::processEvents();
    return picture(view, QMargins(kPad, kPad, kPad, kPad));
}

const ShotRegistration kPanel("panel", panelShot);

}  // namespace
}  // namespace korvane::shots
