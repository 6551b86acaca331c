// The island, the pixel worker's steps and the agents' icons.
//
//   {"view": "island", "running": 3, "waiting": 0, "unread": false, "request": false,
//    "side": 0, "width": 0, "step": 0, "hover": false, "motion": "full"}
//   {"view": "icon", "sources": ["Codex", "OpenCode"], "sizes": [17, 34],
//    "pictures": {"Claude Chat": "#d97757"}}
//   {"view": "icon", "sources": ["Kimi"], "themeIcons": {"Kimi": {"icon": "kimi",
//    "colour": "#3060ff"}}}   (icon files in a fixture home's theme, read as the app reads them;
//    "text" instead of "colour" writes a file that is no picture, "drawing" a scalable SVG)
//   {"view": "worker", "running": 1, "waiting": 0, "unread": false}   (its 24 steps in a row)
//
// "side" > 0 lays the island out beside a notch (wings of that width); "pictures" stand in for
// application icons with generated ones.

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <map>
#include <string>
#include <vector>

#include "app/model/IslandIndicator.h"
#include "app/views/common/AgentArtwork.h"
#include "app/views/common/AgentIcon.h"
#include "app/views/island/MiniIsland.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/island/WorkerFrame.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"
#include "tools/shot/Shots.h"

namespace korvane::shots {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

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
    return picture(island, QMargins(kPad, 0, kPad, kPad));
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
            if (entry.contains("drawing")) {
                // A scalable theme icon: a rounded square of that colour with a light bar.
                const std::string colour = entry.value("drawing", std::string("#808080"));
                if (colour.find_first_not_of("#0123456789abcdefABCDEF") != std::string::npos)
                    continue;
                home.write(".local/share/icons/hicolor/scalable/apps/" + name + ".svg",
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                           "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" rx=\"5\" "
                           "fill=\"" +
                               colour +
                               "\"/><rect x=\"9\" y=\"7\" width=\"6\" "
                               "height=\"10\" fill=\"#ffffff\" fill-opacity=\"0.6\"/></svg>");
            } else if (entry.contains("text")) {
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

const ShotRegistration kIsland("island", islandShot);
const ShotRegistration kIcon("icon", iconShot);
const ShotRegistration kWorker("worker", workerShot);

}  // namespace
}  // namespace korvane::shots
