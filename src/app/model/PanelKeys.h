#pragma once
// What a key pressed in the panel does, before the widgets see it: a pure mapping from the
// key event and what the panel shows to an action. Ctrl stands for the Command key; the
// letter shortcuts go by key position, so they work on any layout (a Cyrillic one too).
// A key typed while an input method composes always reaches the text field, so the
// composition is never cut short. Space is never mapped: the request card's buttons take no
// focus, so Space cannot answer a request.
//
// Pure functions; any thread.

#include "app/model/PanelTab.h"
#include "platform/EventMonitors.h"

namespace korvane {

enum class KeyAction {
    pass,                // the widgets get the key
    swallow,             // nothing happens
    endReview,           // close the request review
    search,              // start a search (switches to the sessions tab)
    selectAllAndSearch,  // select the search text, then start a search
    clearSearch,         // empty the search text
    hide,                // hide the panel
    selectAll,           // text-field editing
    undo,
    cut,
    copy,
    paste,
    openSelection,  // open the highlighted session
    moveDown,
    moveUp,
};

// The request shown while reviewing.
enum class CurrentRequest { none, approval, question };

struct KeyContext {
    PanelTab tab = PanelTab::sessions;
    bool reviewing = false;
    CurrentRequest request = CurrentRequest::none;
    bool searchEmpty = true;
};

KeyAction panelKeyAction(const KeyEvent& event, const KeyContext& context);
// Whether the action leaves the key to the widgets.
inline bool passes(KeyAction action) {
    return action == KeyAction::pass;
}

}  // namespace korvane
