#pragma once
// A plan endpoint with the user's key (`SavedPlan`), its stored JSON form and validity rule,
// and the load / save / delete seam (`PlanVault`) through which the subscription monitor
// keeps such plans, one per plan source. The key lives only in the store and in memory: no
// implementation logs it or puts any part of it into a failure.
//
// Vault operations return at once and answer on the main thread through the Scheduler, in
// the order they were asked; they are called from the main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Expected.h"
#include "platform/Scheduler.h"
#include "platform/SecretStore.h"
#include "usage/plans/PlanEndpoint.h"

namespace korvane {

struct SavedPlan {
    PlanEndpoint endpoint;
    std::string key;  // as the monitor passes it (already trimmed)

    static constexpr size_t kMaxKey = 4096;

    // 1 to kMaxKey bytes, each printable ASCII without the space (33...126).
    bool valid() const;

    // {"endpoint": the endpoint's URL text, "key": the key}. No value when the key is not
    // valid UTF-8 (it would not come back as it was).
    std::optional<std::string> encode() const;
    // A JSON object with both keys as strings, the endpoint one of the six URLs; other keys
    // are ignored. No value otherwise.
    static std::optional<SavedPlan> decode(std::string_view bytes);

    bool operator==(const SavedPlan&) const = default;
};

enum class VaultFailure {
    keychain,  // the secret store refused or could not be reached
    decoding,  // the stored data is not a SavedPlan
    encoding,  // the plan could not be written as JSON
};

class PlanVault {
  public:
    using LoadDone = std::function<void(Expected<std::optional<SavedPlan>, VaultFailure>)>;
    using Done = std::function<void(Expected<void, VaultFailure>)>;

    virtual ~PlanVault() = default;
    // The plan saved for the account (a plan source name); no value when there is none.
    virtual void load(std::string account, Interaction interaction, LoadDone done) = 0;
    // Saves the plan under its endpoint's source, replacing what was saved there.
    virtual void save(SavedPlan plan, Done done) = 0;
    // Deletes the account's plan; a missing one is success.
    virtual void remove(std::string account, Done done) = 0;
};

}  // namespace korvane
