#pragma once
// The pictures of the agents' desktop applications, one store shared by every AgentIcon. The
// shell gives it, on each refresh of the installed applications, a map from source name to the
// icon file of that source's application (the `.desktop` entry's `Icon=`, resolved with
// `iconFile`); an equal map returns at once, any other reloads every picture, one load per
// distinct file, and tells the observers. Pictures are read by `loadIconFile`: regular files
// only, opened so a FIFO or device never blocks, at most 4 MiB and 2048 px a side, scaled to
// at most 96 px on the longer side; an SVG drawing (with Qt's SVG image plugin) is drawn at
// 96 px on its longer side. A file that gives no picture leaves its sources on their drawn
// fallback. Owned by the shell and outlives the icons; main thread only.

#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

inline constexpr size_t kMaxIconBytes = 4 * 1024 * 1024;
inline constexpr int kMaxIconSide = 2048;
inline constexpr int kIconPixels = 96;

std::optional<QImage> loadIconFile(const std::string& path);

// The file an `Icon=` value names: an absolute path as it is; a bare name looked up in each
// data folder in the order given ($XDG_DATA_HOME first, then $XDG_DATA_DIRS): the hicolor
// theme's scalable SVG (when SVG can be read), its PNG or XPM (largest size first), then
// pixmaps/. Anything else names no file.
std::optional<std::string> iconFile(const std::string& iconValue,
                                    const std::vector<std::string>& dataFolders);

class AgentArtwork {
  public:
    using Loader = std::function<std::optional<QImage>(const std::string& path)>;
    using ObserverId = uint64_t;

    AgentArtwork() = default;
    AgentArtwork(const AgentArtwork&) = delete;
    AgentArtwork& operator=(const AgentArtwork&) = delete;

    // `icons`: source name → icon file. The loader defaults to loadIconFile.
    void update(const std::map<std::string, std::string>& icons, const Loader& load = {});

    // The application picture of a source, if it has one.
    const QImage* image(const std::string& source) const;

    ObserverId addObserver(std::function<void()> changed);
    void removeObserver(ObserverId id);

  private:
    std::map<std::string, std::string> m_icons;
    std::map<std::string, QImage> m_images;
    std::map<ObserverId, std::function<void()>> m_observers;
    ObserverId m_next = 0;
};

}  // namespace korvane
