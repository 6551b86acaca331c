#pragma once
// What the limits-tab tests build their views on: a panel model on fake time with settings
// in memory, its subscription monitor on an in-memory vault and a fake transport the test
// answers, the view context's tickers and artwork, and a format pinned to UTC and en_US
// grouping. Header-only; main thread only.

#include <QLabel>
#include <QStringList>
#include <memory>

#include <utility>

#include "app/model/ModelHarness.h"
#include "app/views/NamedChild.h"
#include "app/views/ViewServices.h"
#include "app/views/tabs/UsageFormat.h"

namespace korvane::testing {

// 2026-12-19 11:05:00 UTC.
inline constexpr Date kLimitsNow = dateFromUnix(1797678300);

// The texts of the labels shown inside `widget`.
inline QStringList shownTexts(const QWidget& widget) {
    QStringList out;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) out << label->text();
    return out;
}

// Holds the running Codex read's completion; a base ahead of the model, so it is there before
// the model can start a read.
struct HeldCodexRead {
    CodexLimits::Completion codexDone;  // the running Codex read's, until the test ends it
};

struct LimitsHarness : HeldCodexRead, ModelHarness, ViewServices {
    // `stored` seeds the settings store before the monitor reads it ("savedPlans", ...).
    explicit LimitsHarness(const Json& stored = Json::object(),
                           std::shared_ptr<PlanVault> planVault = {})
        : ModelHarness(Options{
              .now = kLimitsNow,
              .stored = stored,
              .codexRead = [this](CodexLimits::Completion done) -> CodexLimitChecks::Running {
                  codexDone = std::move(done);
                  return nullptr;
              },
              .planVault = std::move(planVault)}),
          ViewServices(clock, scheduler) {
        scheduler.runPosted();
    }

    UsageFormat format{QLocale(QLocale::English, QLocale::UnitedStates), "UTC"};
};

}  // namespace korvane::testing
