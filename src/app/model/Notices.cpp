/*
 * Keeps one footer notice and its timer; expiry calls show again with no notice, so timed and
 * explicit clearing take the same path.
 */
#include "app/model/Notices.h"

namespace korvane {

Notices::Notices(Scheduler& scheduler, Context context)
    : m_scheduler(scheduler), m_context(std::move(context)) {}

void Notices::show(std::optional<PanelNotice> notice) {
    // Comes first, or the previous notice's timer would cut the new one short.
    m_dismissal.cancel();
    const bool clearing = !notice;
    m_notice = std::move(notice);
    if (m_context.changed) m_context.changed();
    if (clearing) {
        if (m_context.cleared) m_context.cleared();
        return;
    }
    m_dismissal = m_scheduler.after(kShownFor, [this, watch = m_lifeline.watch()] {
        if (!watch.ended()) show(std::nullopt);
    });
}

}  // namespace korvane
