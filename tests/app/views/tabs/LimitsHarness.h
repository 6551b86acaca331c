#pragma once
// What the limits-tab tests build their views on: a panel model on fake time with settings
// in memory, its subscription monitor on an in-memory vault and a fake transport the test
// answers, the view context's tickers and artwork, and a format pinned to UTC and en_US
// grouping. Header-only; main thread only.

#include <QLabel>
#include <QStringList>
#include <memory>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "app/views/common/AgentArtwork.h"
#include "app/views/common/SecondTicker.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"
#include "app/views/tabs/UsageFormat.h"
#include "platform/Defaults.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/InMemoryVault.h"

namespace korvane::testing {

// 2026-12-19 11:05:00 UTC.
inline constexpr Date kLimitsNow = dateFromUnix(1797678300);

// The child widget of that object name and type (the views carry no meta-objects of their own,
// so the type is checked here).
template <class T>
T* named(const QObject* parent, const QString& name) {
    for (QObject* each : parent->findChildren<QObject*>(name))
        if (auto* typed = dynamic_cast<T*>(each)) return typed;
    return nullptr;
}

// The texts of the labels shown inside `widget`.
inline QStringList shownTexts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) out << label->text();
    return out;
}

struct LimitsHarness {
    // `stored` seeds the settings store before the monitor reads it ("savedPlans", ...).
    explicit LimitsHarness(const Json& stored = Json::object(),
                           std::shared_ptr<PlanVault> planVault = {})
        : seeded((defaults.setValues(stored), true)),
          vault(std::make_shared<InMemoryVault>(scheduler)),
          monitor(SubscriptionMonitor::create(scheduler, clock, &defaults,
                                              planVault ? planVault : vault, transport)),
          model(PanelModel::Dependencies{
              .scheduler = scheduler,
              .clock = clock,
              .defaults = &defaults,
              .subscriptions = monitor,
              .codexRead = [this](CodexLimits::Completion done) -> CodexLimitChecks::Running {
                  codexDone = std::move(done);
                  return nullptr;
              }}) {
        scheduler.runPosted();
    }

    // Announces whatever the turn changed.
    void turn() { scheduler.runPosted(); }

    FakeClock clock{kLimitsNow};
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    bool seeded;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<InMemoryVault> vault;
    std::shared_ptr<SubscriptionMonitor> monitor;
    CodexLimits::Completion codexDone;  // the running Codex read's, until the test ends it
    PanelModel model;
    WorkerTicker workers{clock, scheduler};
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds{clock, scheduler};
    ViewContext context{clock, scheduler, workers, frames, artwork, seconds};
    UsageFormat format{QLocale(QLocale::English, QLocale::UnitedStates), "UTC"};
};

}  // namespace korvane::testing
