#pragma once
// Plumbing for xcb clients of the layer: replies, events and errors that free themselves,
// and atoms interned in one round trip.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};

// A reply, event or error from xcb, freed on scope exit. A reply asked for without an error
// pointer is null on error; xcb then frees the error itself.
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

// Interns names with every request sent before the first answer is read: one round trip.
// A name that could not be interned gives XCB_ATOM_NONE; so does, with onlyIfExists, a name
// the server does not know yet.
template <std::size_t N>
std::array<xcb_atom_t, N> InternAtoms(xcb_connection_t* c, const char* const (&names)[N],
                                      bool onlyIfExists = false) {
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] =
            xcb_intern_atom(c, onlyIfExists, std::uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (std::size_t i = 0; i < N; ++i) {
        const XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
    const char* const names[] = {name};
    return InternAtoms(c, names, onlyIfExists)[0];
}

// The current owner of a selection; XCB_WINDOW_NONE when it has none.
inline xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

// The screen with the given number, or null.
inline xcb_screen_t* XcbScreen(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem > 0; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}
