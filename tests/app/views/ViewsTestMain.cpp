// The widget tests' entry: an offscreen QApplication with the dark look and the pinned fonts,
// so pictures are the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    korvane::palette::applyDarkLook(app);
    const QStringList missing = korvane::loadPinnedFonts();
    for (const QString& file : missing)
        fprintf(stderr, "missing font %s (run scripts/setup.sh)\n", qPrintable(file));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
