#pragma once
// The animated worker's three loops (typing, unread, waiting), each 24 frames rendered once
// and shared by every worker. Which loop an activity plays depends only on its waiting count
// and unread flag, since only a running worker animates, so caching by loop is exact. A frame
// that cannot be rendered is left out, and a loop short of 24 frames never plays. Owned by the
// shell beside the ticker; main thread only.

#include <QImage>
#include <functional>
#include <map>
#include <vector>

#include "app/model/IslandIndicator.h"

namespace korvane {

enum class WorkerLoop { typing, unread, waiting };

WorkerLoop workerLoop(const IslandActivity& activity);

class WorkerFrames {
  public:
    using Renderer = std::function<QImage(const IslandActivity&, int step)>;

    // Defaults to renderWorkerFrame.
    explicit WorkerFrames(Renderer render = {});
    WorkerFrames(const WorkerFrames&) = delete;
    WorkerFrames& operator=(const WorkerFrames&) = delete;

    // Renders the loop on first use.
    const std::vector<QImage>& frames(const IslandActivity& activity);
    int renders() const { return m_renders; }

  private:
    Renderer m_render;
    std::map<WorkerLoop, std::vector<QImage>> m_loops;
    int m_renders = 0;
};

}  // namespace korvane
