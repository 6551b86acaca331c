/*
 * Flattens the model, the tray item and the window flags into one JSON object, and answers a
 * queued request picked by its text id. Both functions walk the same prompt queue, so an id read
 * from seamState is what seamAnswer expects.
 */
#include "app/shell/TestSeam.h"

#include "core/Json.h"

namespace korvane {
namespace {

std::string_view tabName(PanelTab tab) {
    switch (tab) {
        case PanelTab::sessions:
            return "sessions";
        case PanelTab::usage:
            return "usage";
        case PanelTab::settings:
            return "settings";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return "sessions";
}

}  // namespace

std::string seamState(const PanelController& controller, const StatusItem& item,
                      const WindowState& windows) {
    const PanelModel& model = controller.model();
    Json requests = Json::array();
    // Lists every queued prompt, without asking whether it still awaits an answer as seamAnswer
    // does.
    for (const Prompt& prompt : model.requests().prompts())
        requests.push_back(prompt.id.text());
    const IslandActivity& activity = model.indicator().activity();
    Json state = {{"title", item.title()},
                  {"tooltip", item.toolTip()},
                  {"sessions", model.sessions().size()},
                  {"running", activity.running},
                  {"waiting", activity.waiting},
                  {"requests", std::move(requests)},
                  {"panelVisible", windows.panelVisible},
                  {"panelFocused", windows.panelFocused},
                  {"islandVisible", windows.islandVisible},
                  {"shortcutUnavailable", model.shortcutUnavailable()},
                  {"relayAvailable", model.relayAvailable()},
                  {"tab", tabName(model.tab())}};
    return writeJson(state);
}

bool seamAnswer(PanelModel& model, const std::string& id, const std::string& answer) {
    for (const Prompt& prompt : model.requests().prompts()) {
        if (prompt.id.text() != id || !model.requests().awaitsAnswer(prompt.id)) continue;
        // Copied so that resolve does not depend on the prompt inside the queue it works on.
        // Returning right after it also ends the walk before a changed queue could be read.
        const Uuid queued = prompt.id;
        model.requests().resolve(
            queued, answer.empty() ? std::nullopt : std::optional<std::string>(answer));
        return true;
    }
    return false;
}

}  // namespace korvane
