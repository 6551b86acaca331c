// The limits tab: its usage cards, period rows and plan controls.
//
//   {"view": "limits", "width": 372, "context": false, "threshold": 0, "pinned": ["Codex"],
//    "presentation": false, "sources": ["Codex", "Kimi"],
//    "snapshots": {"Codex": {"ago": 120, "quota": [{"minutes": 300, "used": 42, "resetIn": 7500}],
//                            "context": {"used": 52000, "capacity": 200000}, "model": "gpt-5"}},
//    "desktop": {"ago": 300, "periods": [{"minutes": 300, "used": 85}]},
//    "sessions": [{"source": "Kimi", "session": "a", "ago": 60}],
//    "plans": {"Kimi": {"endpoint": "kimi", "quota": [{"minutes": 300, "used": 40,
//                       "resetIn": 3600}]},
//              "DeepSeek Harness": {"endpoint": "deepSeek", "balance": {"available": true,
//                                   "amounts": [["USD", "12.50"]]}},
//              "MiniMax Code": {"endpoint": "miniMax", "fail": 401},
//              "OpenCode": {"endpoint": "openCodeGo", "pending": true}},
//    "form": {"Kimi": {"key": "sk-123", "endpoint": 1, "remember": false}},
//    "expand": {"Codex": [300]}}
//
// "sources" lists the sources shown (the rest are disabled; all when missing). Times are
// seconds before ("ago") or after ("resetIn") a fixed moment; dates are drawn in UTC and token
// counts in "locale" (ru_RU when missing). A plan is connected through a fake transport that
// answers with the windows, the balance or the HTTP status given, or not at all ("pending").

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/ModelHarness.h"
#include "app/views/NamedChild.h"
#include "app/views/ViewServices.h"
#include "app/views/tabs/PeriodRow.h"
#include "app/views/tabs/UsageCard.h"
#include "app/views/tabs/UsageFormat.h"
#include "app/views/tabs/UsageView.h"
#include "support/PlanReplies.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::FakeTransport;

// 2026-12-19 11:05:00 UTC.
const Date kMoment = dateFromUnix(1797678300);

std::vector<WindowLimit> windowsOf(const Json& list) {
    std::vector<WindowLimit> out;
    if (!list.is_array()) return out;
    for (const Json& w : list)
        if (w.is_object())
            out.push_back({w.value("minutes", int64_t(300)), w.value("used", 0.0),
                           kMoment + w.value("resetIn", 3600.0)});
    return out;
}

std::optional<PlanEndpoint> endpointNamed(const std::string& name) {
    static const std::map<std::string, PlanEndpoint::Case> names = {
        {"miniMax", PlanEndpoint::miniMax},
        {"miniMaxCN", PlanEndpoint::miniMaxCN},
        {"kimi", PlanEndpoint::kimi},
        {"kimiInternational", PlanEndpoint::kimiInternational},
        {"openCodeGo", PlanEndpoint::openCodeGo},
        {"deepSeek", PlanEndpoint::deepSeek}};
    auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return PlanEndpoint(found->second);
}

// The views carry no meta-objects of their own: the type is checked here.
std::optional<QImage> limitsShot(const Json& s) {
    // The Codex read never ends: the picture shows no Codex answer.
    testing::ModelHarness h(testing::ModelHarness::Options{
        .now = kMoment, .codexRead = [](CodexLimits::Completion) { return nullptr; }});
    FakeClock& clock = h.clock;
    FakeScheduler& scheduler = h.scheduler;
    PanelModel& model = h.model;
    FakeTransport& transport = *h.transport;
    SubscriptionMonitor& monitor = *h.monitor;
    testing::ViewServices views(clock, scheduler);
    ViewContext& context = views.context;

    if (s.contains("sources") && s["sources"].is_array()) {
        std::set<std::string> shown;
        for (const Json& source : s["sources"])
            if (source.is_string()) shown.insert(source.get<std::string>());
        std::set<std::string> disabled;
        for (const std::string& source : AgentEvent::builtInSources())
            if (!shown.count(source)) disabled.insert(source);
        model.setDisabled(disabled);
    }
    std::set<std::string> pinned;
    const Json pinnedList = s.value("pinned", Json::array());
    for (const Json& source : pinnedList)
        if (source.is_string()) pinned.insert(source.get<std::string>());
    model.setPinnedSubscriptions(pinned);
    model.setQuotaThreshold(s.value("threshold", int64_t(0)));
    model.setPresentationMode(s.value("presentation", false));

    std::vector<AgentEvent> sessions;
    const Json sessionList = s.value("sessions", Json::array());
    for (const Json& e : sessionList) {
        if (!e.is_object()) continue;
        AgentEvent event;
        event.source = e.value("source", std::string(sources::kCodex));
        event.session = e.value("session", std::string("s"));
        event.title = e.value("title", std::string("task"));
        event.provider = e.value("provider", std::string());
        event.model = e.value("model", std::string());
        event.date = kMoment - e.value("ago", 60.0);
        sessions.push_back(event);
    }
    model.update(sessions);

    std::map<std::string, UsageSnapshot> snapshots;
    const Json snapshotMap = s.value("snapshots", Json::object());
    for (const auto& [source, snap] : snapshotMap.items()) {
        UsageSnapshot snapshot;
        snapshot.source = source;
        snapshot.date = kMoment - snap.value("ago", 60.0);
        snapshot.quota = windowsOf(snap.value("quota", Json::array()));
        if (snap.contains("context") && snap["context"].is_object()) {
            ContextUsage usage;
            usage.used = snap["context"].value("used", int64_t(0));
            if (snap["context"].contains("capacity"))
                usage.capacity = snap["context"].value("capacity", int64_t(0));
            snapshot.context = usage;
        }
        snapshot.model = snap.value("model", std::string());
        snapshots[source] = snapshot;
    }
    model.setUsageSnapshots(snapshots);

    if (s.contains("desktop") && s["desktop"].is_object()) {
        ClaudeHistory history;
        history.date = kMoment - s["desktop"].value("ago", 60.0);
        const Json periods = s["desktop"].value("periods", Json::array());
        for (const Json& p : periods)
            if (p.is_object())
                history.periods.push_back({p.value("minutes", int64_t(300)), p.value("used", 0.0)});
        model.setClaudeDesktop(history);
    }

    const Json plans = s.value("plans", Json::object());
    for (const auto& [source, plan] : plans.items()) {
        const auto endpoint = endpointNamed(plan.value("endpoint", std::string()));
        if (!endpoint) continue;
        monitor.connect(*endpoint, "sk-shot-key", SubscriptionMonitor::Remember::no);
        scheduler.runPosted();
        if (plan.value("pending", false)) continue;
        if (plan.contains("fail")) {
            transport.reply(plan.value("fail", 500L));
        } else if (plan.contains("balance")) {
            std::vector<std::pair<std::string, std::string>> amounts;
            const Json amountList = plan["balance"].value("amounts", Json::array());
            for (const Json& a : amountList)
                if (a.is_array() && a.size() == 2 && a[0].is_string() && a[1].is_string())
                    amounts.emplace_back(a[0].get<std::string>(), a[1].get<std::string>());
            transport.reply(200, testing::deepSeekBalanceReply(
                                     plan["balance"].value("available", true), amounts));
        } else {
            transport.reply(200,
                            testing::kimiPlanReply(windowsOf(plan.value("quota", Json::array()))));
        }
        scheduler.runPosted();
    }

    const std::string locale = s.value("locale", std::string("ru_RU"));
    UsageView view(model, context,
                   std::make_unique<UsageFormat>(QLocale(QString::fromStdString(locale)), "UTC"));
    const int width = s.value("width", 372);
    view.resize(width, 400);
    view.show();
    view.setShowContext(s.value("context", false));
    scheduler.runPosted();

    const Json forms = s.value("form", Json::object());
    for (const auto& [source, form] : forms.items()) {
        UsageCard* card = view.card(source);
        if (!card) continue;
        if (auto* open = testing::named<QAbstractButton>(card, QStringLiteral("planConnect")))
            open->click();
        if (auto* server = testing::named<QComboBox>(card, QStringLiteral("planServer"));
            server && form.value("endpoint", 0) < server->count()) {
            server->setCurrentIndex(form.value("endpoint", 0));
            emit server->activated(server->currentIndex());
        }
        if (auto* remember = testing::named<QCheckBox>(card, QStringLiteral("planRemember")))
            remember->setChecked(form.value("remember", true));
        if (auto* key = testing::named<QLineEdit>(card, QStringLiteral("planKey")))
            key->setText(QString::fromStdString(form.value("key", std::string())));
    }
    const Json expanded = s.value("expand", Json::object());
    for (const auto& [source, list] : expanded.items()) {
        UsageCard* card = view.card(source);
        if (!card || !list.is_array()) continue;
        for (const Json& minutes : list)
            if (minutes.is_number_integer())
                if (auto* row = testing::named<PeriodRow>(
                        card,
                        QStringLiteral("periodRow:") + QString::number(minutes.get<int64_t>())))
                    row->setExpanded(true);
    }
    scheduler.runPosted();
    QApplication::processEvents();

    // As tall as the cards need, so the picture shows them all without scrolling.
    auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("usageScroll"));
    if (!scroll || !scroll->widget()) return std::nullopt;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QApplication::processEvents();
    const int content =
        scroll->widget()->layout()->totalHeightForWidth(scroll->viewport()->width());
    view.resize(width, view.height() - scroll->viewport()->height() + content);
    QApplication::processEvents();

    return picture(view, QMargins(0, kPad, 0, 0));
}

const ShotRegistration kLimits("limits", limitsShot);

}  // namespace
}  // namespace korvane::shots
