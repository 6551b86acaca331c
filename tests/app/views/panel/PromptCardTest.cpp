// The request card's host: one card per request under review, kept while that request stays
// current and made anew otherwise.

#include "app/views/panel/PromptCard.h"

#include <gtest/gtest.h>

#include "app/views/panel/CardHarness.h"

namespace korvane {
namespace {

using testing::CardHarness;

TEST(PromptCard, ACardOnlyWhileReviewingAndAFreshOneEachTime) {
    CardHarness t;
    t.ask(CardHarness::command("ls"));
    t.view = std::make_unique<PromptCard>(t.model, t.context);
    t.view->show();
    EXPECT_EQ(t.card(), nullptr);

    t.open();
    ASSERT_NE(t.card(), nullptr);
    t.advance(0.5);
    EXPECT_TRUE(t.card()->ready());

    // The panel hid: the review ends and the request stays queued.
    t.model.requests().endReview();
    t.turn();
    EXPECT_EQ(t.card(), nullptr);
    EXPECT_EQ(t.model.requests().prompts().size(), 1u);

    t.open();
    ASSERT_NE(t.card(), nullptr);
    EXPECT_FALSE(t.card()->ready());
    EXPECT_EQ(t.card()->prompt().id, t.ids[0]);
}

}  // namespace
}  // namespace korvane
