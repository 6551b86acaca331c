#pragma once
// What the island, the panel header and the tray title show of the sessions: the running and
// waiting counts with the unread flag (`IslandActivity`, a value), and `IslandIndicator`, the
// one object that publishes them together with whether a request waits. The indicator is
// owned by the panel model and observed on its own, so other model changes do not redraw the
// island. Observers are called synchronously on every assignment. Main thread only.

#include <cstdint>
#include <functional>
#include <map>

namespace korvane {

struct IslandSize {
    double width = 0;
    double height = 0;
    bool operator==(const IslandSize&) const = default;
};

struct IslandActivity {
    int running = 0;
    int waiting = 0;
    bool unread = false;
    bool operator==(const IslandActivity&) const = default;

    // The capsule: 42 × 24 when nothing runs or waits, else 8 px per character of the count
    // ("99+" above 99) plus 44, by 24.
    IslandSize size() const;
};

class IslandIndicator {
  public:
    using ObserverId = uint64_t;

    IslandIndicator() = default;
    IslandIndicator(const IslandIndicator&) = delete;
    IslandIndicator& operator=(const IslandIndicator&) = delete;

    const IslandActivity& activity() const { return m_activity; }
    bool hasRequest() const { return m_hasRequest; }

    // Each assignment notifies; the model assigns only changed values.
    void setActivity(IslandActivity activity);
    void setHasRequest(bool hasRequest);

    ObserverId addObserver(std::function<void()> changed);
    void removeObserver(ObserverId id);

  private:
    void notify();

    IslandActivity m_activity;
    bool m_hasRequest = false;
    std::map<ObserverId, std::function<void()>> m_observers;
    ObserverId m_nextObserver = 0;
};

}  // namespace korvane
