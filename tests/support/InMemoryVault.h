#pragma once
// A PlanVault kept in memory, for tests of its users (the subscription monitor, the panel
// model, the model driver). Changes apply when asked; answers come through the Scheduler like
// the keychain's, in the order asked. `failing` makes every operation fail with `keychain`
// (and change nothing) while set. Main thread only.

#include <map>
#include <string>

#include "platform/Scheduler.h"
#include "usage/plans/PlanVault.h"

namespace korvane::testing {

class InMemoryVault final : public PlanVault {
  public:
    explicit InMemoryVault(Scheduler& scheduler) : m_scheduler(scheduler) {}

    void load(std::string account, Interaction interaction, LoadDone done) override;
    void save(SavedPlan plan, Done done) override;
    void remove(std::string account, Done done) override;

    bool failing = false;
    const std::map<std::string, SavedPlan>& plans() const { return m_plans; }

  private:
    Scheduler& m_scheduler;
    std::map<std::string, SavedPlan> m_plans;
};

}  // namespace korvane::testing
