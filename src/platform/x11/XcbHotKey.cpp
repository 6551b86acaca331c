/*
 * Holds a hot key through passive grabs on a private X connection and turns key events into calls
 * of the action. grab() stores the combination, reads the keymap and leaves the rest to take(),
 * which resolves it and asks the server. dispatch() drains the events, filters them by m_keycodes
 * and lets m_repeat drop the repeats; after a keyboard map change it reads the map and takes the
 * combination again. m_held lists the grabs the server accepted, and m_keycodes is filled only
 * when none was refused.
 */
#include "platform/x11/XcbHotKey.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korvane {

namespace {

constexpr uint8_t kBadAccess = 10;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Waits until the server has handled everything sent so far, so a key given back is free for
// another client the moment the call returns.
void roundTrip(xcb_connection_t* connection) {
    // The server handles a client's requests in order, so the arrival of this otherwise unused
    // reply proves the earlier ones are done.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

DisplayKind displayKind(const char* display, const char* waylandDisplay) {
    // The X display wins when both variables are set.
    if (isSet(display)) return DisplayKind::x11;
    return isSet(waylandDisplay) ? DisplayKind::wayland : DisplayKind::none;
}

XcbHotKey::XcbHotKey(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    switch (displayKind(name, std::getenv("WAYLAND_DISPLAY"))) {
        case DisplayKind::wayland:
            m_unconnected = Status::wayland;
            return;
        case DisplayKind::none:
            return;
        case DisplayKind::x11:
            break;
    }
    int screenNumber = 0;
    m_connection = xcb_connect(name, &screenNumber);
    // xcb_connect returns an object even on failure, and it still has to be disconnected to free
    // it.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = it.data->root;
}

XcbHotKey::~XcbHotKey() {
    if (!m_connection) return;
    release();
    xcb_disconnect(m_connection);
}

bool XcbHotKey::connected() const {
    return m_connection != nullptr && !xcb_connection_has_error(m_connection);
}

int XcbHotKey::fd() const {
    return connected() ? xcb_get_file_descriptor(m_connection) : -1;
}

HotKey::Status XcbHotKey::grab(uint32_t keysym, Modifiers modifiers, Action onPressed) {
    // Must come before the new values are stored, because release() clears m_keysym and
    // m_onPressed.
    release();
    m_keysym = keysym;
    m_modifiers = modifiers;
    m_onPressed = std::move(onPressed);
    if (!connected()) {
        // A connection that was made and then broke reports failed; one never made reports what
        // the constructor decided.
        m_status = m_connection ? Status::failed : m_unconnected;
        return m_status;
    }
    if (!readKeymap()) {
        m_status = Status::failed;
        return m_status;
    }
    take();
    return m_status;
}

void XcbHotKey::release() {
    // Read before ungrabAll() empties m_held; with nothing held there is no round trip to pay for.
    const bool held = !m_held.empty();
    ungrabAll();
    if (held && connected()) roundTrip(m_connection);
    m_keysym.reset();
    m_onPressed = nullptr;
    m_status = Status::none;
}

bool XcbHotKey::readKeymap() {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    // Keycodes 8 to 255 give 248, which fits a uint8_t.
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    // Both requests go out before either reply is awaited, which saves a round trip.
    auto keyboardCookie = xcb_get_keyboard_mapping(m_connection, first, count);
    auto modifierCookie = xcb_get_modifier_mapping(m_connection);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(m_connection, keyboardCookie, nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifier(
        xcb_get_modifier_mapping_reply(m_connection, modifierCookie, nullptr));
    if (!keyboard || !modifier) return false;

    XKeymap map;
    map.minKeycode = first;
    map.keysymsPerKeycode = keyboard->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    map.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    map.keycodesPerModifier = modifier->keycodes_per_modifier;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifier.get());
    map.modifierKeycodes.assign(
        keycodes, keycodes + xcb_get_modifier_mapping_keycodes_length(modifier.get()));
    // Replaced only once both replies are in, so a failed read leaves the previous map whole.
    m_keymap = std::move(map);
    return true;
}

void XcbHotKey::take() {
    ungrabAll();
    const std::optional<KeyGrab> wanted = resolveKeyGrab(m_keymap, *m_keysym, m_modifiers);
    if (!wanted) {
        m_status = Status::failed;
        return;
    }
    // Send every grab first, then collect the answers: one round trip, not one per variant.
    struct Sent {
        Held held;
        xcb_void_cookie_t cookie;
    };
    std::vector<Sent> sent;
    // Two keycodes with four variants make eight grabs.
    for (uint8_t keycode : wanted->keycodes) {
        for (uint16_t mask : wanted->variants) {
            sent.push_back({{keycode, mask},
                            xcb_grab_key_checked(m_connection, 0, m_root, mask, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    Status result = Status::active;
    for (const Sent& s : sent) {
        // No error means the grab was accepted. The first error decides the status, but the loop
        // goes on so that later accepted grabs also land in m_held and can be given back.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, s.cookie));
        if (!error) {
            m_held.push_back(s.held);
        } else if (result == Status::active) {
            result = error->error_code == kBadAccess ? Status::taken : Status::failed;
        }
    }
    if (result != Status::active) {
        const bool partly = !m_held.empty();
        ungrabAll();
        if (partly) roundTrip(m_connection);
    } else {
        m_keycodes = wanted->keycodes;
    }
    // xcb_request_check also returns null on a broken connection, so a loop without errors counts
    // only if the connection still works.
    if (!connected()) result = Status::failed;
    m_status = result;
}

void XcbHotKey::ungrabAll() {
    // On a broken connection only the local state is cleared. Otherwise the ungrabs are merely
    // buffered, and a later round trip or flush sends them.
    if (connected()) {
        for (const Held& held : m_held)
            xcb_ungrab_key(m_connection, held.keycode, m_root, held.mask);
    }
    m_held.clear();
    m_keycodes.clear();
    m_repeat.reset();
}

void XcbHotKey::dispatch() {
    if (!connected()) {
        if (m_status == Status::active) m_status = Status::failed;
        return;
    }
    // Only flagged inside the loop, so a burst of mapping events leads to a single re-take.
    bool mappingChanged = false;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
        XcbReply<xcb_generic_event_t> event(raw);
        // The top bit marks events sent by another client with SendEvent; masking it leaves the
        // plain type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            // Press and release events share one layout, so this cast serves both.
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.get());
            if (std::find(m_keycodes.begin(), m_keycodes.end(), key->detail) == m_keycodes.end())
                continue;
            if (type == XCB_KEY_RELEASE) {
                m_repeat.release(key->time);
            } else if (m_repeat.press(key->time) && m_onPressed) {
                // The action may grab another combination or release this one.
                Action action = m_onPressed;
                // Runs from the copy, since release() inside the action would clear m_onPressed
                // during its own call.
                action();
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
            if (mapping->request == XCB_MAPPING_KEYBOARD ||
                mapping->request == XCB_MAPPING_MODIFIER)
                mappingChanged = true;
        }
    }
    // An action run in the loop may have released the key, leaving m_keysym empty.
    if (mappingChanged && m_keysym && connected()) {
        if (readKeymap()) {
            take();
        } else {
            ungrabAll();
            m_status = Status::failed;
        }
        // Sends ungrabs that may still be buffered, as nothing after this waits for a reply.
        xcb_flush(m_connection);
    }
    // The connection can also break while the events are being drained.
    if (!connected() && m_status == Status::active) m_status = Status::failed;
}

}  // namespace korvane
