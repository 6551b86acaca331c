#include "app/model/Notices.h"

namespace korvane {

Notices::Notices(Scheduler& scheduler, Context context)
    : m_scheduler(scheduler),
      m_context(std::move(context)),
      m_self(std::make_shared<Notices*>(this)) {}

void Notices::show(std::optional<PanelNotice> notice) {
    m_dismissal.cancel();
    const bool clearing = !notice;
    m_notice = std::move(notice);
    if (m_context.changed) m_context.changed();
    if (clearing) {
        if (m_context.cleared) m_context.cleared();
        return;
    }
    std::weak_ptr<Notices*> self = m_self;
    m_dismissal = m_scheduler.after(kShownFor, [self] {
        if (auto notices = self.lock()) (*notices)->show(std::nullopt);
    });
}

}  // namespace korvane
