// The request card's texts from the clock and the queue.

#include "app/views/panel/RequestTexts.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(RequestTexts, CountdownFolderAndPosition) {
    EXPECT_EQ(countdownText(100, 55), "0:45");
    EXPECT_EQ(countdownText(100, 55.5), "0:45");
    EXPECT_EQ(countdownText(100, 99.9), "0:01");
    EXPECT_EQ(countdownText(100, 130), "0:00");
    EXPECT_EQ(countdownText(4000, 0), "1:06:40");
    EXPECT_EQ(lastPathComponent("/home/dev/app/"), "app");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent(""), "");
    EXPECT_EQ(queuePosition({}, Uuid::random()), 1u);
}

}  // namespace
}  // namespace korvane
