#include "app/views/common/MenuText.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTextDocument>

namespace korvane {
namespace {

TEST(MenuTextTest, AgentNamesShowAsWrittenInMenusAndTooltips) {
    const struct {
        const char* name;
        const char* shown;  // what a menu entry displays
    } cases[] = {{"R&D", "R&D"}, {"&&", "&&"}, {"tab\there", "tab here"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        QAction action(menuText(QString::fromUtf8(c.name)));
        // iconText() is the text without mnemonics and without the shortcut column.
        EXPECT_EQ(action.iconText().toStdString(), c.shown) << c.name;
    }
    for (const char* tip : {"<b>bold</b>", "a < b & c", "plain"}) {
        QTextDocument document;
        document.setHtml(plainToolTip(QString::fromUtf8(tip)));
        EXPECT_EQ(document.toPlainText().toStdString(), tip);
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

}  // namespace
}  // namespace korvane
