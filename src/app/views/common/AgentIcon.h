#pragma once
// An agent source's icon in a `size` × `size` square: the application's picture from the
// shared AgentArtwork when it has one, OpenCode's drawn mark, or the source's symbol on a
// tinted tile; "Claude Code" also wears a ">_" badge. Drawn as a 34 × 34 design scaled by
// size / 34. Redraws when the artwork changes. The artwork must outlive the icon; owned by its
// parent widget; main thread only.

#include <QWidget>
#include <string>

#include "app/views/common/AgentArtwork.h"
#include "app/views/common/Glyph.h"

namespace korvane {

struct IconFallback {
    Glyph symbol;
    QColor tint;
};

// The symbol and tint of a source without a picture ("terminal" in mint for custom agents).
IconFallback iconFallback(const std::string& source);

class AgentIcon final : public QWidget {
  public:
    AgentIcon(std::string source, int size, AgentArtwork& artwork, QWidget* parent = nullptr);
    ~AgentIcon() override;

    const std::string& source() const { return m_source; }
    void setSource(std::string source);

    // Paints the icon into a square of side `size` at the painter's origin.
    static void paint(QPainter& painter, const std::string& source, double size,
                      const AgentArtwork& artwork);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string m_source;
    AgentArtwork& m_artwork;
    AgentArtwork::ObserverId m_observer;
};

}  // namespace korvane
