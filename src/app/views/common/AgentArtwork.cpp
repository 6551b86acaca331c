/*
 * Turns the icon value of a desktop entry into a decoded picture kept per source. iconFile picks a
 * path, loadIconFile reads and shrinks the file, and AgentArtwork::update runs the loader, swaps
 * the stored pictures and then calls the observers, which fetch the new ones through image.
 */
#include "app/views/common/AgentArtwork.h"

#include <sys/stat.h>
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "platform/Files.h"

namespace korvane {

std::optional<QImage> loadIconFile(const std::string& path) {
    const std::optional<std::string> bytes = readRegularFile(path, kMaxIconBytes);
    if (!bytes || bytes->empty() || bytes->size() > kMaxIconBytes) return std::nullopt;
    // The buffer keeps a pointer to this array, so it has to live as long as the reader does.
    QByteArray data = QByteArray::fromStdString(*bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        // A drawing has no pixels to cap: it is drawn at the icon size, whatever it claims.
        QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) size = QSize(kIconPixels, kIconPixels);
        // A 200 × 100 drawing becomes 96 × 48. A 1000 × 1 one would scale to 96 × 0, and
        // expandedTo lifts that to 96 × 1.
        reader.setScaledSize(
            size.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        return image;
    }
    // The header's size first: a picture claiming huge sides is refused before decoding.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxIconSide ||
        size.height() > kMaxIconSide)
        return std::nullopt;
    // Smaller pictures keep their own size: 48 × 48 stays as it is, while 512 × 256 is decoded to
    // 96 × 48.
    if (std::max(size.width(), size.height()) > kIconPixels)
        // At least a pixel each way: a very long, thin picture must not scale to nothing.
        reader.setScaledSize(
            size.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<std::string> iconFile(const std::string& iconValue,
                                    const std::vector<std::string>& dataFolders) {
    if (iconValue.empty()) return std::nullopt;
    // Returned without looking at the disk; a missing file shows up only when it is loaded.
    if (iconValue.front() == '/') return iconValue;
    if (iconValue.find('/') != std::string::npos) return std::nullopt;
    // A name may carry its extension ("codex.png"); look for it as given too.
    const std::vector<std::string> suffixes = {".png", ".xpm", ""};
    const char* sizes[] = {"512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32"};
    // Drawings first, where they can be read: sharp at any size.
    static const bool drawings = QImageReader::supportedImageFormats().contains("svg");
    // The folder outranks the kind and size of the icon: a pixmap in the first folder wins over a
    // 512x512 one in the second. Within a folder the size outranks the suffix, so a 256x256 .xpm
    // is taken before a 128x128 .png.
    for (const std::string& folder : dataFolders) {
        std::vector<std::string> candidates;
        if (drawings)
            candidates.push_back(folder + "/icons/hicolor/scalable/apps/" + iconValue + ".svg");
        for (const char* size : sizes)
            for (const std::string& suffix : suffixes)
                candidates.push_back(folder + "/icons/hicolor/" + size + "/apps/" + iconValue +
                                     suffix);
        for (const std::string& suffix : suffixes)
            candidates.push_back(folder + "/pixmaps/" + iconValue + suffix);
        for (const std::string& candidate : candidates) {
            struct stat st {};
            // stat follows symbolic links, so a link to a regular file counts as one.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
        }
    }
    return std::nullopt;
}

void AgentArtwork::update(const std::map<std::string, std::string>& icons, const Loader& load) {
    // Compares paths, not contents: a file rewritten under the same path is not read again while
    // the map stays equal.
    if (icons == m_icons) return;
    const Loader loader = load ? load : Loader(loadIconFile);
    std::map<std::string, std::optional<QImage>> byFile;
    // A failed load is stored as an empty value, so a bad file shared by several sources is tried
    // once.
    for (const auto& [source, file] : icons)
        if (!byFile.count(file)) byFile.emplace(file, loader(file));
    m_icons = icons;
    m_images.clear();
    for (const auto& [source, file] : icons)
        if (const auto& image = byFile.at(file)) m_images.emplace(source, *image);
    // The callbacks are copied first, so an observer may add or remove registrations while it runs
    // without disturbing the iteration.
    std::vector<std::function<void()>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

// The pointer leads into the store and is good only until the next update that reloads; callers
// fetch it anew for each paint.
const QImage* AgentArtwork::image(const std::string& source) const {
    const auto it = m_images.find(source);
    return it == m_images.end() ? nullptr : &it->second;
}

AgentArtwork::ObserverId AgentArtwork::addObserver(std::function<void()> changed) {
    // Ids start at 1 and are not reused after a removal.
    const ObserverId id = ++m_next;
    m_observers.emplace(id, std::move(changed));
    return id;
}

void AgentArtwork::removeObserver(ObserverId id) {
    m_observers.erase(id);
}

}  // namespace korvane
