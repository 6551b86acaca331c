// korvane-shot: renders a view offscreen at device pixel ratio 2 with the pinned fonts and the
// dark look, so the UI can be looked at (and compared) without a screen.
//
//   korvane-shot SCENARIO.json OUT.png
//   korvane-shot --check SCENARIO.json REFERENCE.png OUT_DIR
//
// A scenario names its view and that view's state:
//
//   {"view": "island", "running": 3, "waiting": 0, "unread": false, "request": false,
//    "side": 0, "width": 0, "step": 0, "hover": false, "motion": "full"}
//   {"view": "icon", "sources": ["Codex", "OpenCode"], "sizes": [17, 34],
//    "pictures": {"Claude Chat": "#d97757"}}
//   {"view": "icon", "sources": ["Kimi"], "themeIcons": {"Kimi": {"icon": "kimi",
//    "colour": "#3060ff"}}}   (icon files in a fixture home's theme, read as the app reads them;
//    "text" instead of "colour" writes a file that is no picture)
//   {"view": "worker", "running": 1, "waiting": 0, "unread": false}   (its 24 steps in a row)
//
// "side" > 0 lays the island out beside a notch (wings of that width); "pictures" stand in for
// application icons with generated ones. --check renders the scenario, compares it with the
// reference within a tolerance, and on a difference writes OUT_DIR/NAME.png (the new picture)
// and OUT_DIR/NAME-diff.png (differing pixels in red). Exit status: 0 done (or equal), 1 a
// scenario or picture that cannot be read or written, 2 a wrong command line, 3 different.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/model/IslandIndicator.h"
#include "app/views/common/AgentArtwork.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Palette.h"
#include "app/views/island/MiniIsland.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/island/WorkerFrame.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"
#include "core/Json.h"
#include "platform/Files.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

constexpr double kRatio = 2;
constexpr int kPad = 6;

QImage canvas(QSize points) {
    QImage image(points * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(palette::surface());
    return image;
}

IslandActivity activityOf(const Json& s) {
    return {s.value("running", 0), s.value("waiting", 0), s.value("unread", false)};
}

QImage islandShot(const Json& s) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    WorkerTicker ticker(clock, scheduler);
    if (s.value("motion", std::string("full")) == "reduced") ticker.setMotion(Motion::reduced);
    WorkerFrames frames;
    clock.advance(s.value("step", 0) / 6.0);

    IslandIndicator indicator;
    indicator.setActivity(activityOf(s));
    indicator.setHasRequest(s.value("request", false));
    const double side = s.value("side", 0.0);
    IslandPlacement placement;
    if (side > 0) {
        const double width = s.value("width", 0.0);
        placement = {{0, 0, width > 0 ? width : 2 * side + 180, 32}, side};
    } else {
        const IslandSize size = indicator.activity().size();
        placement = {{0, 0, size.width, size.height}, 0};
    }
    MiniIsland island(indicator, placement, {}, {}, ticker, frames);
    island.show();
    if (s.value("hover", false)) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&island, &enter);
    }
    QImage image = canvas(island.size() + QSize(2 * kPad, kPad));
    island.render(&image, QPoint(kPad, 0), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage generatedPicture(const QColor& colour) {
    // A stand-in application icon: a rounded square with the usual transparent margin.
    QImage image(kIconPixels, kIconPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(9, 9, 78, 78), 18, 18);
    painter.fillPath(path, colour);
    painter.fillRect(QRectF(36, 30, 24, 36), colour.lighter(160));
    return image;
}

QImage iconShot(const Json& s) {
    AgentArtwork artwork;
    std::map<std::string, std::string> icons;
    const Json pictures = s.value("pictures", Json::object());
    for (const auto& [source, colour] : pictures.items())
        if (colour.is_string()) icons[source] = colour.get<std::string>();
    const Json themeIcons = s.value("themeIcons", Json::object());
    if (!themeIcons.empty()) {
        // Through the real path: a home whose icon theme holds the files, names resolved and
        // read as the shell's are.
        testing::FixtureHome home;
        for (const auto& [source, entry] : themeIcons.items()) {
            const std::string name = entry.value("icon", std::string());
            if (name.empty() || name.find('/') != std::string::npos) continue;
            const std::string relative = ".local/share/icons/hicolor/256x256/apps/" + name + ".png";
            if (entry.contains("text")) {
                home.write(relative, entry.value("text", std::string()));
            } else {
                const QImage picture = generatedPicture(QColor(QString::fromStdString(entry.value(
                                                            "colour", std::string("#808080")))))
                                           .scaled(256, 256);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "PNG");
                home.write(relative, bytes.toStdString());
            }
            if (const auto file = iconFile(name, {home.at(".local/share")})) icons[source] = *file;
        }
        artwork.update(icons);
    } else {
        artwork.update(icons, [&](const std::string& value) -> std::optional<QImage> {
            return generatedPicture(QColor(QString::fromStdString(value)));
        });
    }
    std::vector<std::string> sources;
    const Json sourceList = s.value("sources", Json::array());
    for (const Json& source : sourceList)
        if (source.is_string()) sources.push_back(source.get<std::string>());
    std::vector<int> sizes;
    const Json sizeList = s.value("sizes", Json::array({34}));
    for (const Json& size : sizeList)
        if (size.is_number_integer() && size.get<int>() > 0 && size.get<int>() <= 256)
            sizes.push_back(size.get<int>());
    int width = kPad, height = kPad;
    for (int size : sizes) {
        width = std::max(width, kPad + int(sources.size()) * (size + kPad));
        height += size + kPad;
    }
    QImage image = canvas(QSize(width, height));
    QPainter painter(&image);
    int y = kPad;
    for (int size : sizes) {
        int x = kPad;
        for (const std::string& source : sources) {
            painter.save();
            painter.translate(x, y);
            AgentIcon::paint(painter, source, size, artwork);
            painter.restore();
            x += size + kPad;
        }
        y += size + kPad;
    }
    return image;
}

QImage workerShot(const Json& s) {
    const IslandActivity activity = activityOf(s);
    QImage image = canvas(
        QSize(kPad + kWorkerSteps * (kWorkerSize.width() + kPad), kWorkerSize.height() + 2 * kPad));
    QPainter painter(&image);
    for (int step = 0; step < kWorkerSteps; ++step) {
        painter.save();
        painter.translate(kPad + step * (kWorkerSize.width() + kPad), kPad);
        drawWorkerFrame(painter, QSizeF(kWorkerSize), activity, step);
        painter.restore();
    }
    return image;
}

std::optional<QImage> shot(const std::string& scenarioPath) {
    const auto bytes = readRegularFile(scenarioPath, 1 << 20);
    if (!bytes || bytes->size() > (1 << 20)) return std::nullopt;
    const auto scenario = parseJson(*bytes);
    if (!scenario || !scenario->is_object()) return std::nullopt;
    try {
        const std::string view = scenario->value("view", std::string());
        if (view == "island") return islandShot(*scenario);
        if (view == "icon") return iconShot(*scenario);
        if (view == "worker") return workerShot(*scenario);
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
}  // namespace korvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    korvane::palette::applyDarkLook(app);
    for (const QString& file : korvane::loadPinnedFonts())
        std::fprintf(stderr, "korvane-shot: missing font %s (run scripts/setup.sh)\n",
                     qPrintable(file));
    return korvane::run(argc, argv);
}
