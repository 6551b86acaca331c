// The footer notice's timing: each notice stays 5 s from its own start, a newer one replaces
// it at once, and the owner hears when the footer becomes free.

#include "app/model/Notices.h"

#include <gtest/gtest.h>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using Outcome = PanelNotice::Outcome;

struct NoticesHarness {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    int cleared = 0;
    int changes = 0;
    Notices notices{scheduler, {[this] { ++cleared; }, [this] { ++changes; }}};

    std::optional<Outcome> shown() const {
        if (!notices.notice()) return std::nullopt;
        return std::get<Outcome>(notices.notice()->kind);
    }
};

TEST(Notices, EachNoticeStaysFiveSecondsFromItsOwnStart) {
    NoticesHarness h;
    h.notices.show(PanelNotice{Outcome::delivered, "Codex", "/a"});
    h.scheduler.advance(3);
    h.notices.show(PanelNotice{Outcome::expired, "Codex", "/b"});
    // The first notice's dismissal would have fired at 5 s.
    h.scheduler.advance(4.9);
    EXPECT_EQ(h.shown(), Outcome::expired);
    EXPECT_EQ(h.cleared, 0);
    h.scheduler.advance(0.2);
    EXPECT_FALSE(h.notices.notice());
    EXPECT_EQ(h.cleared, 1);
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
}

TEST(Notices, ClearingFreesTheFooterAtOnceAndStopsTheDismissal) {
    NoticesHarness h;
    h.notices.show(PanelNotice{Outcome::returned, "Codex", ""});
    h.notices.show(std::nullopt);
    EXPECT_FALSE(h.notices.notice());
    EXPECT_EQ(h.cleared, 1);
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
    h.scheduler.advance(10);
    EXPECT_EQ(h.cleared, 1);
    EXPECT_EQ(h.changes, 2);
}

TEST(Notices, DismissalOutlivesNoNotices) {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    int cleared = 0;
    {
        Notices notices{scheduler, {[&cleared] { ++cleared; }, {}}};
        notices.show(PanelNotice{Outcome::cancelled, "Kimi", ""});
    }
    scheduler.advance(10);
    EXPECT_EQ(cleared, 0);
}

}  // namespace
}  // namespace korvane
