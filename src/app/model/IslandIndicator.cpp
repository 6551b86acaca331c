/*
 * Sizes the island's capsule from the session counts and tells observers about each assignment.
 * The setters store the value before they notify, so an observer that reads the indicator back
 * finds the new state.
 */
#include "app/model/IslandIndicator.h"

#include <string>
#include <vector>

namespace korvane {

IslandSize IslandActivity::size() const {
    const int count = running + waiting;
    if (count <= 0) return {42, 24};
    // Running 7 and waiting 5 make 12, two characters, so the capsule is 60 wide; 100 takes three
    // and gives 68.
    const size_t characters = count < 100 ? std::to_string(count).size() : 3;  // "99+"
    return {8.0 * static_cast<double>(characters) + 44, 24};
}

void IslandIndicator::setActivity(IslandActivity activity) {
    m_activity = activity;
    notify();
}

void IslandIndicator::setHasRequest(bool hasRequest) {
    m_hasRequest = hasRequest;
    notify();
}

IslandIndicator::ObserverId IslandIndicator::addObserver(std::function<void()> changed) {
    const ObserverId id = ++m_nextObserver;
    m_observers.emplace(id, std::move(changed));
    return id;
}

void IslandIndicator::removeObserver(ObserverId id) {
    m_observers.erase(id);
}

void IslandIndicator::notify() {
    // A copy, so an observer may remove itself.
    std::vector<std::function<void()>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

}  // namespace korvane
