// korvane-shot: renders a view offscreen at device pixel ratio 2 with the pinned fonts and the
// dark look, so the UI can be looked at (and compared) without a screen.
//
//   korvane-shot SCENARIO.json OUT.png
//   korvane-shot --check SCENARIO.json REFERENCE.png OUT_DIR
//
// A scenario is a JSON object whose "view" names the function that renders it (Shots.h; one
// file per view here, each with its scenarios' fields). --check renders the scenario, compares it
// with the reference within a tolerance, and on a difference writes OUT_DIR/NAME.png (the new
// picture) and OUT_DIR/NAME-diff.png (differing pixels in red). Exit status: 0 done (or equal), 1 a
// scenario or picture that cannot be read or written, 2 a wrong command line, 3 different.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"
#include "core/Json.h"
#include "platform/Files.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {

namespace {
std::map<std::string, Shot>& registry() {
    static std::map<std::string, Shot> shots;
    return shots;
}
}  // namespace

ShotRegistration::ShotRegistration(const char* view, Shot shot) {
    registry()[view] = std::move(shot);
}

const Shot* find(const std::string& view) {
    const auto found = registry().find(view);
    return found == registry().end() ? nullptr : &found->second;
}

QImage canvas(QSize points) {
    QImage image(points * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(palette::surface());
    return image;
}

QImage picture(QWidget& widget, QMargins margins) {
    QImage image = canvas(widget.size().grownBy(margins));
    widget.render(&image, QPoint(margins.left(), margins.top()), QRegion(), QWidget::DrawChildren);
    return image;
}

namespace {

std::optional<QImage> shot(const std::string& scenarioPath) {
    const auto bytes = readRegularFile(scenarioPath, 1 << 20);
    if (!bytes || bytes->size() > (1 << 20)) return std::nullopt;
    const auto scenario = parseJson(*bytes);
    if (!scenario || !scenario->is_object()) return std::nullopt;
    try {
        if (const Shot* render = find(scenario->value("view", std::string())))
            return (*render)(*scenario);
    } catch (const Json::exception&) {
        // a field of the wrong type
    }
    return std::nullopt;
}

// Differing pixels in red over a dimmed copy of the reference; none when within tolerance.
std::optional<QImage> difference(const QImage& actual, const QImage& reference) {
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage r = reference.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != r.size()) return a;
    QImage diff(a.size(), QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = r.pixel(x, y);
            const bool differs =
                std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                std::abs(qBlue(p) - qBlue(q)) > 24 || std::abs(qAlpha(p) - qAlpha(q)) > 24;
            differing += differs;
            diff.setPixel(
                x, y, differs ? qRgb(255, 0, 0) : qRgb(qGray(q) / 3, qGray(q) / 3, qGray(q) / 3));
        }
    const long allowed = std::max(4L, long(a.width()) * a.height() / 500);
    if (differing <= allowed) return std::nullopt;
    return diff;
}

int run(int argc, char** argv) {
    if (argc == 3) {
        const auto image = shot(argv[1]);
        if (!image) {
            std::fprintf(stderr, "korvane-shot: cannot render %s\n", argv[1]);
            return 1;
        }
        if (!image->save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "korvane-shot: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--check") {
        const auto image = shot(argv[2]);
        QImage reference;
        if (!image || !reference.load(QString::fromLocal8Bit(argv[3]), "PNG")) {
            std::fprintf(stderr, "korvane-shot: cannot read %s or %s\n", argv[2], argv[3]);
            return 1;
        }
        const auto diff = difference(*image, reference);
        if (!diff) return 0;
        const QString name = QFileInfo(QString::fromLocal8Bit(argv[2])).completeBaseName();
        const QDir out(QString::fromLocal8Bit(argv[4]));
        out.mkpath(QStringLiteral("."));
        image->save(out.filePath(name + QStringLiteral(".png")), "PNG");
        diff->save(out.filePath(name + QStringLiteral("-diff.png")), "PNG");
        std::fprintf(stderr, "korvane-shot: %s differs from %s; see %s\n", argv[2], argv[3],
                     qPrintable(out.filePath(name + QStringLiteral("-diff.png"))));
        return 3;
    }
    std::fprintf(stderr,
                 "usage: korvane-shot SCENARIO.json OUT.png\n"
                 "       korvane-shot --check SCENARIO.json REFERENCE.png OUT_DIR\n");
    return 2;
}

}  // namespace
}  // namespace korvane::shots

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    korvane::palette::applyDarkLook(app);
    for (const QString& file : korvane::loadPinnedFonts())
        std::fprintf(stderr, "korvane-shot: missing font %s (run scripts/setup.sh)\n",
                     qPrintable(file));
    return korvane::shots::run(argc, argv);
}
