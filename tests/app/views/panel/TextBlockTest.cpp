// Agent text blocks: which characters a code block turns into markers, and that a block is
// laid out once per width.

#include "app/views/panel/TextBlock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>

#include "app/views/common/Fonts.h"

namespace korvane {
namespace {

TEST(TextBlock, CodeBlocksShowEveryDisguisingCharacter) {
    struct Row {
        std::string text;
        QString shown;
        std::vector<std::pair<int, int>> marks;
    };
    const Row rows[] = {
        {"ls -la", "ls -la", {}},
        {"a\xE2\x80\xAE"
         "b",
         "a<U+202E>b",
         {{1, 8}}},  // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAC", "<U+202A><U+202C>", {{0, 8}, {8, 8}}},
        {"x\xE2\x81\xA6y\xE2\x81\xA9", "x<U+2066>y<U+2069>", {{1, 8}, {10, 8}}},  // isolates
        {"r\xE2\x80\x8Bm \xE2\x80\x8F", "r<U+200B>m <U+200F>", {{1, 8}, {11, 8}}},
        {"\xEF\xBB\xBFgo", "<U+FEFF>go", {{0, 8}}},
        {std::string("a\0b", 3), "a<U+0000>b", {{1, 8}}},
        {"echo\x1B[2K\r", "echo<U+001B>[2K<U+000D>", {{4, 8}, {15, 8}}},
        // Line feeds and tabs stay layout; other invisible letters are not controls.
        {"a\n\tb\xE2\x80\x90", "a\n\tb\xE2\x80\x90", {}},
        {"\xD7\x90\xD7\x91 abc", "\xD7\x90\xD7\x91 abc", {}},
    };
    for (const Row& row : rows) {
        const ShownText shown = shownText(row.text, Controls::shown);
        EXPECT_EQ(shown.text, row.shown) << row.text;
        EXPECT_EQ(shown.marks, row.marks) << row.text;
        // Other blocks show the text as it is, a leading byte-order mark included.
        const QString plain = shownText(row.text, Controls::asText).text;
        EXPECT_EQ(plain.toUtf8().toStdString(), row.text);
    }
}

TEST(TextBlock, EachWidthIsLaidOutOnce) {
    TextLook look;
    look.font = textFont(12, QFont::Normal, FontDesign::monospaced);
    look.inset = 10;
    // A 64 KiB word: broken anywhere, quickly.
    TextBlock block(std::string(64 * 1024, 'y'), look);
    const int tall = block.heightForWidth(300);
    EXPECT_EQ(block.layoutPasses(), 1);
    EXPECT_GT(tall, 500 * block.fontMetrics().height());
    EXPECT_EQ(block.heightForWidth(300), tall);
    const int taller = block.heightForWidth(200);
    EXPECT_GT(taller, tall);
    EXPECT_EQ(block.heightForWidth(300), tall);
    EXPECT_EQ(block.heightForWidth(200), taller);
    block.sizeHint();
    EXPECT_EQ(block.layoutPasses(), 2);

    // Ordinary text keeps its words whole where it can.
    TextBlock words("alpha beta gamma delta", look);
    EXPECT_EQ(words.heightForWidth(1000), block.fontMetrics().height() + 2 * look.inset);
}

TEST(TextBlock, ADragSelectsAndCopyTakesTheShownText) {
    TextLook look;
    look.font = textFont(12, QFont::Normal, FontDesign::monospaced);
    look.controls = Controls::shown;
    TextBlock block("rm \xE2\x80\xAE-rf", look);
    block.resize(400, block.heightForWidth(400));
    block.show();
    const int y = block.height() / 2;
    QTest::mousePress(&block, Qt::LeftButton, {}, QPoint(0, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(399, y), block.mapToGlobal(QPointF(399, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&block, &move);
    QTest::mouseRelease(&block, Qt::LeftButton, {}, QPoint(399, y));
    EXPECT_EQ(block.selectedText(), "rm <U+202E>-rf");
    // What is pasted shows the marker too, never the override itself.
    QTest::keyClick(&block, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "rm <U+202E>-rf");
}

}  // namespace
}  // namespace korvane
