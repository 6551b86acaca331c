/*
 * Feeds icon loading, icon lookup and the artwork store with files built in a temporary home or
 * with a counting loader. Small helpers make image bytes in memory, FixtureHome turns them into
 * paths, and loadIconFile or iconFile is asked about those paths. The store's test needs no files:
 * a lambda stands in for the loader and records each path, so the test can tell both how often a
 * map was published and which files were read. Checks on SVG input depend on Qt's SVG image plugin
 * being installed, and are skipped without it.
 */
#include "app/views/common/AgentArtwork.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// Encodes through a QBuffer that writes straight into `bytes`, so no temporary file is involved;
// the result is copied out as raw bytes, zeros included.
std::string png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A BMP header that claims 60000 × 60000 pixels, followed by almost nothing.
std::string hugeBmpHeader() {
    // The byte counts must add up: 2 + 4 + 4 + 4 = 14 for the file header and 40 for the info
    // header give the pixel offset 54, and 64 bytes of pixels bring the total to 118.
    std::string bytes = "BM";
    // Low byte first, as BMP requires whatever the machine's own order: 60000 is 0xEA60 and goes
    // out as 60 EA 00 00.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&](uint16_t v) {
        bytes.push_back(char(v & 0xff));
        bytes.push_back(char(v >> 8));
    };
    le32(54 + 64);  // file size
    le32(0);
    le32(54);  // pixel data offset
    le32(40);  // info header
    // Width, then height. At 24 bits a pixel these sides would need about 10.8 GB decoded, though
    // the file itself is 118 bytes; a size check on the file alone would let it through.
    le32(60000);
    le32(60000);
    le16(1);
    le16(24);
    // The six remaining 32-bit fields of the info header, zero meaning no compression and default
    // values. They complete its 40 bytes: 4 + 4 + 4 + 2 + 2 + 24.
    for (int i = 0; i < 6; ++i)
        le32(0);
    bytes.append(64, '\0');
    return bytes;
}

// The longer side is brought down to 96 and the other keeps the proportion: 512 × 256 becomes 96 ×
// 48. A 48 × 48 picture is not enlarged. The limit on the source's side is inclusive, so
// kMaxIconSide loads and one pixel more is refused.
TEST(AgentArtworkTest, IconFilesAreReadScaledToTheCap) {
    FixtureHome home;
    const auto big = loadIconFile(home.write("big.png", png(512, 256, Qt::red)));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(96, 48));
    const auto small = loadIconFile(home.write("small.png", png(48, 48, Qt::blue)));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(48, 48));
    EXPECT_EQ(small->pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_TRUE(loadIconFile(home.write("edge.png", png(kMaxIconSide, 8, Qt::red))));
    EXPECT_FALSE(loadIconFile(home.write("wide.png", png(kMaxIconSide + 1, 8, Qt::red))));
}

// Qt reads SVG through an image plugin, so support is a matter of the installation and has to be
// asked at run time.
bool drawingsReadable() {
    return QImageReader::supportedImageFormats().contains("svg");
}

// A drawing of `w` × `h` units filled blue; `sizeAttributes` says what size it claims.
std::string svg(const std::string& sizeAttributes, int w, int h) {
    // The viewBox sets the drawing's true proportions, independent of the width and height that
    // `sizeAttributes` may claim.
    const std::string viewBox = "0 0 " + std::to_string(w) + " " + std::to_string(h);
    return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + viewBox +
           "\" " + sizeAttributes + "><rect x=\"0\" y=\"0\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" fill=\"#3060ff\"/></svg>";
}

// Unlike pictures, drawings are scaled up as well: 16 × 16 units come out as 96 × 96. The
// proportion is that of the viewBox, so 200 × 100 gives 96 × 48, and a claimed side of 90000 does
// not affect the result.
TEST(AgentArtworkTest, ThemeDrawingsAreDrawnAtTheIconSize) {
    if (!drawingsReadable()) GTEST_SKIP() << "Qt's SVG image plugin is missing (scripts/setup.sh)";
    FixtureHome home;
    const struct {
        const char* name;
        std::string bytes;
        // Empty means the file must give no picture.
        std::optional<QSize> size;
    } cases[] = {
        {"small.svg", svg("width=\"16\" height=\"16\"", 16, 16), QSize(96, 96)},
        {"wide.svg", svg("", 200, 100), QSize(96, 48)},
        {"claims-huge.svg", svg("width=\"90000\" height=\"90000\"", 24, 24), QSize(96, 96)},
        {"broken.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"><rect",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto image = loadIconFile(home.write(c.name, c.bytes));
        EXPECT_EQ(image.has_value(), c.size.has_value()) << c.name;
        // Both are tested because a mismatch was already reported above with EXPECT, which lets
        // the loop go on; dereferencing an empty optional here would be undefined.
        if (image && c.size) {
            EXPECT_EQ(image->size(), *c.size) << c.name;
            EXPECT_EQ(image->pixelColor(image->width() / 2, image->height() / 2),
                      QColor(0x30, 0x60, 0xff))
                << c.name;
        }
    }
}

// Each path must give an empty result and also return promptly. Reading /dev/zero to its end would
// never finish, and opening a pipe that has no writer normally blocks, so a regression here may
// show up as a hang instead of a failed check.
TEST(AgentArtworkTest, HostileIconFilesGiveNoPicture) {
    FixtureHome home;
    const std::string cases[] = {
        home.writeSized("huge.png", kMaxIconBytes + 1, '\x89'),
        home.write("huge-sides.bmp", hugeBmpHeader()),
        home.write("text.png", "[Desktop Entry]\nName=not a picture\n"),
        home.write("empty.png", ""),
        home.symlink("device.png", "/dev/zero"),
        home.fifo("pipe.png"),
        home.mkdir("folder.png"),
        home.at("missing.png"),
    };
    for (const std::string& path : cases)
        EXPECT_EQ(loadIconFile(path), std::nullopt) << path;
}

// The files hold just "x", so the lookup is judged by names and places and not by content. Folders
// are searched in the order given, user before system; a name found in the first wins even where
// the second has a larger picture.
TEST(AgentArtworkTest, IconValuesResolveToFilesInDataFolderOrder) {
    FixtureHome home;
    const std::string user = home.mkdir("user");
    const std::string system = home.mkdir("system");
    const std::string userIcon = home.write("user/icons/hicolor/48x48/apps/claude.png", "x");
    home.write("system/icons/hicolor/256x256/apps/claude.png", "x");
    const std::string pixmap = home.write("system/pixmaps/kimi.xpm", "x");
    home.mkdir("user/icons/hicolor/512x512/apps/claude.png");  // a folder is no icon
    const std::vector<std::string> folders = {user, system};
    EXPECT_EQ(iconFile("claude", folders), userIcon);
    EXPECT_EQ(iconFile("kimi", folders), pixmap);
    // An absolute path comes back unchanged; the test creates nothing there.
    EXPECT_EQ(iconFile("/opt/app/icon.png", folders), "/opt/app/icon.png");
    // Within a folder the theme's drawing comes before its pictures.
    home.write("user/icons/hicolor/256x256/apps/codex.png", "x");
    const std::string drawing = home.write("user/icons/hicolor/scalable/apps/codex.svg", "x");
    const std::string systemDrawing =
        home.write("system/icons/hicolor/scalable/apps/claude.svg", "x");
    // The second check sets the two orders against each other: the system folder now has a drawing
    // and the user folder just a picture, yet the folder order decides.
    if (drawingsReadable()) {
        EXPECT_EQ(iconFile("codex", folders), drawing);
        EXPECT_NE(iconFile("claude", folders), systemDrawing);  // the user's folder first
    }
    // An empty value, an unknown name and relative values with a slash all resolve to nothing; a
    // slash is accepted above in an absolute path.
    for (const char* value : {"", "missing", "../system/pixmaps/kimi", "apps/claude"})
        EXPECT_EQ(iconFile(value, folders), std::nullopt) << value;
}

// The second update passes an equal map, so it must neither notify nor load. The third passes a
// different one: it notifies again and reads its single path afresh, although that path was loaded
// before, which makes 2 + 1 = 3 loads.
TEST(AgentArtworkTest, EqualMapsPublishOnceAndSharedFilesLoadOnce) {
    AgentArtwork artwork;
    int published = 0;
    artwork.addObserver([&] { ++published; });
    std::vector<std::string> loads;
    const AgentArtwork::Loader loader = [&](const std::string& path) -> std::optional<QImage> {
        loads.push_back(path);
        if (path == "/broken") return std::nullopt;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::green);
        return image;
    };
    // Three sources but two distinct paths; std::map iterates by key, so the shared path is met
    // before "/broken".
    const std::map<std::string, std::string> icons = {
        {"Claude Code", "/claude.png"}, {"Claude Chat", "/claude.png"}, {"Kimi", "/broken"}};
    artwork.update(icons, loader);
    artwork.update(icons, loader);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(loads, (std::vector<std::string>{"/claude.png", "/broken"}));  // source order
    ASSERT_NE(artwork.image("Claude Code"), nullptr);
    // Copies of a QImage keep the same cacheKey until one is modified, so equal keys show that
    // both sources hold one decoded picture.
    EXPECT_EQ(artwork.image("Claude Code")->cacheKey(), artwork.image("Claude Chat")->cacheKey());
    EXPECT_EQ(artwork.image("Kimi"), nullptr);  // no picture: the drawn fallback

    // An application that went away leaves its sources without a picture; a change reloads all.
    artwork.update({{"Claude Chat", "/claude.png"}}, loader);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(artwork.image("Claude Code"), nullptr);
    EXPECT_NE(artwork.image("Claude Chat"), nullptr);
    EXPECT_EQ(loads.size(), 3u);
}

}  // namespace
}  // namespace korvane
