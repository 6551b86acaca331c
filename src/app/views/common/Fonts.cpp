/*
 * Loads the font files from fixed system paths and builds fonts that ask for their families by
 * name. The fonts from textFont and glyphFont find these files only if loadPinnedFonts has run
 * first; nothing here calls it for them.
 */
#include "app/views/common/Fonts.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

const QString kSans = QStringLiteral("DejaVu Sans");
const QString kMono = QStringLiteral("DejaVu Sans Mono");
const QString kIcons = QStringLiteral("Material Icons");

}  // namespace

QStringList loadPinnedFonts() {
    // The lambda runs on the first call only, so files are registered once and later calls get the
    // same list, failures included.
    static const QStringList missing = [] {
        const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        const QStringList files = {
            dejavu + QStringLiteral("DejaVuSans.ttf"),
            dejavu + QStringLiteral("DejaVuSans-Bold.ttf"),
            dejavu + QStringLiteral("DejaVuSansMono.ttf"),
            dejavu + QStringLiteral("DejaVuSansMono-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                           "MaterialIcons-Regular.ttf"),
        };
        QStringList failed;
        // A negative id is Qt's sign of failure; the loop goes on, so one absent file does not
        // keep the others from loading.
        for (const QString& file : files)
            if (QFontDatabase::addApplicationFont(file) < 0) failed.append(file);
        return failed;
    }();
    return missing;
}

QFont textFont(int pixelSize, QFont::Weight weight, FontDesign design) {
    QFont font(design == FontDesign::monospaced ? kMono : kSans);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // Hinting off: the same outlines at every scale, so pictures at ratio 2 match ratio 1.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont glyphFont(double designSize) {
    QFont font(kIcons);
    // Rounded to whole pixels: 16 gives 19.2 and so 19. The floor of 1 is there because Qt refuses
    // a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(designSize * 1.2))));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace korvane
