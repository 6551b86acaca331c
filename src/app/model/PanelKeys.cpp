/*
 * Chooses a key's action by testing the cases in order of precedence: composition, then a review,
 * then search and Escape on every tab, and last the keys of the sessions tab. The first match
 * wins, so moving a test changes what the later ones can see.
 */
#include "app/model/PanelKeys.h"

namespace korvane {

namespace {

bool ctrlAlone(const KeyEvent& event) {
    return event.modifiers == Modifier::control;
}

bool isReturn(const KeyEvent& event) {
    return event.key == Key::returnKey || event.key == Key::keypadEnter;
}

KeyAction reviewKey(const KeyEvent& event, const KeyContext& context) {
    if (event.key == Key::escape) return KeyAction::endReview;
    // Return must not approve a tool call by accident; a question's answer field takes it.
    if (isReturn(event))
        return context.request == CurrentRequest::approval ? KeyAction::swallow : KeyAction::pass;
    // Search, editing and movement keys get no mapping during a review.
    return KeyAction::pass;
}

KeyAction editKey(const KeyEvent& event) {
    switch (event.position) {
        case KeyPosition::a:
            return KeyAction::selectAll;
        case KeyPosition::z:
            return KeyAction::undo;
        case KeyPosition::x:
            return KeyAction::cut;
        case KeyPosition::c:
            return KeyAction::copy;
        case KeyPosition::v:
            return KeyAction::paste;
        // Ctrl+F never arrives here, as panelKeyAction answers it first.
        case KeyPosition::f:
        case KeyPosition::other:
            break;
    }
    return KeyAction::pass;
}

}  // namespace

KeyAction panelKeyAction(const KeyEvent& event, const KeyContext& context) {
    if (event.focus == TextFocus::composing) return KeyAction::pass;
    if (context.reviewing) return reviewKey(event, context);

    const bool sessions = context.tab == PanelTab::sessions;
    // Either match is enough: the position serves layouts without a Latin f, the text those that
    // put it on another key.
    if (ctrlAlone(event) && (event.position == KeyPosition::f || event.text == "f"))
        return sessions && event.focus == TextFocus::text ? KeyAction::selectAllAndSearch
                                                          : KeyAction::search;
    // With search text on the sessions tab, one Escape empties it and the next hides the panel.
    if (event.key == Key::escape)
        return sessions && !context.searchEmpty ? KeyAction::clearSearch : KeyAction::hide;
    if (!sessions) return KeyAction::pass;

    if (ctrlAlone(event)) return event.focus == TextFocus::text ? editKey(event) : KeyAction::pass;
    // Shift+Down, for example, stays with the widgets.
    if (event.modifiers != 0) return KeyAction::pass;
    if (isReturn(event)) return KeyAction::openSelection;
    if (event.key == Key::down) return KeyAction::moveDown;
    if (event.key == Key::up) return KeyAction::moveUp;
    return KeyAction::pass;
}

}  // namespace korvane
