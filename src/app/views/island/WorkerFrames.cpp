/*
 * Maps an activity to one of three loops, renders that loop's images on the first request and
 * hands out the stored vector from then on.
 */
#include "app/views/island/WorkerFrames.h"

#include "app/views/island/WorkerFrame.h"

namespace korvane {

WorkerLoop workerLoop(const IslandActivity& activity) {
    // Waiting outranks unread: 2 waiting with unread set still plays the waiting loop.
    if (activity.waiting >= 1) return WorkerLoop::waiting;
    return activity.unread ? WorkerLoop::unread : WorkerLoop::typing;
}

WorkerFrames::WorkerFrames(Renderer render)
    : m_render(render ? std::move(render) : Renderer(renderWorkerFrame)) {}

const std::vector<QImage>& WorkerFrames::frames(const IslandActivity& activity) {
    const WorkerLoop loop = workerLoop(activity);
    const auto found = m_loops.find(loop);
    if (found != m_loops.end()) return found->second;
    std::vector<QImage> images;
    for (int step = 0; step < kWorkerSteps; ++step) {
        QImage image = m_render(activity, step);
        ++m_renders;
        if (!image.isNull()) images.push_back(std::move(image));
    }
    // Null images leave a shorter or even empty vector, which is stored all the same, so the loop
    // is not rendered again. Map entries stay in place, so the returned reference survives later
    // insertions.
    return m_loops.emplace(loop, std::move(images)).first->second;
}

}  // namespace korvane
