// Keys pressed in the panel: tab × review × request kind × key × modifiers × text focus.
#include <gtest/gtest.h>

#include "app/model/PanelKeys.h"

namespace korvane {
namespace {

// Modifiers are bit flags: a row joins them with |, as in kCtrl | kShift, and 0 means none held.
// The set has to match exactly, so Ctrl+F searches while Ctrl+Shift+F is passed on.
constexpr uint8_t kCtrl = Modifier::control;
constexpr uint8_t kShift = Modifier::shift;
constexpr uint8_t kAlt = Modifier::alt;

// The position is other and the text empty, so the letter shortcuts, which go by position or text,
// can't match; the action has to come from k, the modifiers and the focus.
KeyEvent key(Key k, uint8_t modifiers = 0, TextFocus focus = TextFocus::none) {
    return KeyEvent{k, KeyPosition::other, modifiers, {}, focus};
}

// A letter key by position with the text a layout gives it.
KeyEvent letter(KeyPosition position, const char* text, uint8_t modifiers,
                TextFocus focus = TextFocus::none) {
    // Key::other keeps the named keys out, leaving position and text to decide. The two may
    // disagree: position f with a Cyrillic text is still Ctrl+F, and so is position other with the
    // text "f".
    return KeyEvent{Key::other, position, modifiers, text, focus};
}

// The fields are the tab, whether requests are being reviewed, the kind of the current request,
// and whether the search is empty. The last one decides Escape: true hides the panel, false
// (kSearching) clears the search.
const KeyContext kSessions{PanelTab::sessions, false, CurrentRequest::none, true};
const KeyContext kSearching{PanelTab::sessions, false, CurrentRequest::none, false};
const KeyContext kLimits{PanelTab::usage, false, CurrentRequest::none, true};
const KeyContext kLimitsSearching{PanelTab::usage, false, CurrentRequest::none, false};
// Differs from kQuestion in the request kind alone, which is enough to change Return: swallowed
// for an approval, so a stray press can't grant it, but passed for a question, whose answer needs
// it.
const KeyContext kApproval{PanelTab::sessions, true, CurrentRequest::approval, true};
const KeyContext kQuestion{PanelTab::sessions, true, CurrentRequest::question, true};
// A review can be open with no current request; Return then passes, as there is nothing to approve
// by accident.
const KeyContext kReviewEmpty{PanelTab::sessions, true, CurrentRequest::none, true};

TEST(PanelKeys, MapsEveryKeyOfThePanel) {
    struct Row {
        const char* name;
        KeyContext context;
        KeyEvent event;
        KeyAction action;
    };
    // On the sessions tab text focus turns on the editing shortcuts and makes Ctrl+F select the
    // existing search text. On the limits tab the focused field isn't the search field, so Ctrl+C
    // passes and Ctrl+F is a plain search.
    const TextFocus text = TextFocus::text;
    // While an input method holds unfinished text, Return and Escape belong to that text; acting
    // on them would open a session or hide the panel in mid-word.
    const TextFocus composing = TextFocus::composing;
    // The groups show which rule comes first. Composition outranks the review: Escape in kQuestion
    // ends the review, but the same key while composing passes. The review outranks search and the
    // list: Ctrl+F and Down pass there instead of acting on the sessions.
    const Row rows[] = {
        // Reviewing requests.
        {"escape ends the review", kApproval, key(Key::escape), KeyAction::endReview},
        {"escape with modifiers ends the review", kQuestion, key(Key::escape, kShift),
         KeyAction::endReview},
        {"return never approves", kApproval, key(Key::returnKey), KeyAction::swallow},
        {"keypad enter never approves", kApproval, key(Key::keypadEnter), KeyAction::swallow},
        {"return reaches a question's answer", kQuestion, key(Key::returnKey), KeyAction::pass},
        {"return with no current request", kReviewEmpty, key(Key::returnKey), KeyAction::pass},
        {"space never answers an approval", kApproval, key(Key::space), KeyAction::pass},
        {"arrows are the card's while reviewing", kApproval, key(Key::down), KeyAction::pass},
        {"ctrl+f does not search while reviewing", kApproval, letter(KeyPosition::f, "f", kCtrl),
         KeyAction::pass},
        // Input-method composition: every key reaches the text field.
        {"composing: escape", kSearching, key(Key::escape, 0, composing), KeyAction::pass},
        {"composing: return", kSessions, key(Key::returnKey, 0, composing), KeyAction::pass},
        {"composing: down", kSessions, key(Key::down, 0, composing), KeyAction::pass},
        {"composing: ctrl+f", kSessions, letter(KeyPosition::f, "f", kCtrl, composing),
         KeyAction::pass},
        {"composing while reviewing: escape", kQuestion, key(Key::escape, 0, composing),
         KeyAction::pass},
        {"composing while reviewing: return", kApproval, key(Key::returnKey, 0, composing),
         KeyAction::pass},
        // Search, on every tab, by position or by text.
        {"ctrl+f in the search field selects it", kSessions,
         letter(KeyPosition::f, "f", kCtrl, text), KeyAction::selectAllAndSearch},
        {"ctrl+f without a text field", kSessions, letter(KeyPosition::f, "f", kCtrl),
         KeyAction::search},
        {"ctrl+f on the limits tab", kLimits, letter(KeyPosition::f, "f", kCtrl, text),
         KeyAction::search},
        {"ctrl+f on a Cyrillic layout, by position", kSessions,
         letter(KeyPosition::f, "а", kCtrl, text), KeyAction::selectAllAndSearch},
        {"ctrl and the key giving f elsewhere, by text", kLimits,
         letter(KeyPosition::other, "f", kCtrl), KeyAction::search},
        {"ctrl+shift+f is not search", kSessions, letter(KeyPosition::f, "f", kCtrl | kShift),
         KeyAction::pass},
        {"plain f is typed", kSessions, letter(KeyPosition::f, "f", 0, text), KeyAction::pass},
        // Escape outside the review.
        {"escape clears a search", kSearching, key(Key::escape), KeyAction::clearSearch},
        {"escape with an empty search hides", kSessions, key(Key::escape), KeyAction::hide},
        {"escape with modifiers hides", kSessions, key(Key::escape, kCtrl | kAlt), KeyAction::hide},
        {"escape on another tab hides, search or not", kLimitsSearching, key(Key::escape),
         KeyAction::hide},
        // Text editing in the search field, by position.
        {"ctrl+a selects all", kSessions, letter(KeyPosition::a, "a", kCtrl, text),
         KeyAction::selectAll},
        {"ctrl+z undoes", kSessions, letter(KeyPosition::z, "я", kCtrl, text), KeyAction::undo},
        {"ctrl+x cuts", kSessions, letter(KeyPosition::x, "ч", kCtrl, text), KeyAction::cut},
        {"ctrl+c copies", kSessions, letter(KeyPosition::c, "с", kCtrl, text), KeyAction::copy},
        {"ctrl+v pastes", kSessions, letter(KeyPosition::v, "м", kCtrl, text), KeyAction::paste},
        {"ctrl+c without a text field", kSessions, letter(KeyPosition::c, "c", kCtrl),
         KeyAction::pass},
        {"ctrl with another key", kSessions, key(Key::down, kCtrl, text), KeyAction::pass},
        {"ctrl+c on the limits tab", kLimits, letter(KeyPosition::c, "c", kCtrl, text),
         KeyAction::pass},
        // The session list.
        {"return opens the selection", kSessions, key(Key::returnKey, 0, text),
         KeyAction::openSelection},
        {"keypad enter opens the selection", kSearching, key(Key::keypadEnter),
         KeyAction::openSelection},
        {"down moves down", kSessions, key(Key::down), KeyAction::moveDown},
        {"up moves up", kSessions, key(Key::up, 0, text), KeyAction::moveUp},
        {"shift+down is the widgets'", kSessions, key(Key::down, kShift), KeyAction::pass},
        {"alt+return is the widgets'", kSessions, key(Key::returnKey, kAlt), KeyAction::pass},
        {"space is typed", kSessions, key(Key::space, 0, text), KeyAction::pass},
        {"return on the limits tab", kLimits, key(Key::returnKey), KeyAction::pass},
        {"down on the agents tab",
         KeyContext{PanelTab::settings, false, CurrentRequest::none, true}, key(Key::down),
         KeyAction::pass},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row passes its whole input, so rows can be added in any order. EXPECT lets the rest
        // run after a mismatch, and the trace names the row that failed.
        EXPECT_EQ(panelKeyAction(row.event, row.context), row.action);
    }
}

}  // namespace
}  // namespace korvane
