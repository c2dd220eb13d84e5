#pragma once
// A clipboard manager of the freedesktop protocol, for the hand-over tests. Asked to
// SAVE_TARGETS, it copies each listed target from the clipboard's owner (large data in INCR
// steps) and answers, taking CLIPBOARD in the order the test names; once it owns CLIPBOARD it
// serves what it saved, as real managers do. It counts the save requests it gets.

#include "tests/platform/ui/ClipboardTestDisplay.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

// The orders in which managers seen on desktops answer and take the clipboard.
enum class ManagerOrder {
    AnswersThenTakes,   // fetches, answers, then takes CLIPBOARD
    TakesThenAnswers,   // fetches, takes CLIPBOARD, then answers
    TakesWhenAskerGone, // fetches, answers; takes once the window that asked is destroyed
    TakesWhenOwnerGone, // fetches, answers; takes once CLIPBOARD has no owner any more
    NeverAnswers,       // holds CLIPBOARD_MANAGER and ignores every request
    AnswersNotSaved,    // answers at once that it saved nothing
};

class ClipboardManagerStandIn {
public:
    // stepDelayMs: a pause before each request and each INCR step, as a slow manager makes.
    explicit ClipboardManagerStandIn(ManagerOrder order, int stepDelayMs = 0)
        : FOrder(order), FStepDelay(stepDelayMs) {
        FWindow = FDisplay.NewWindow();
        const char* const names[] = {"CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "TARGETS",
                                     "INCR",      "STAND_IN_DATA"};
        for (size_t i = 0; i < std::size(names); ++i)
            FAtoms[i] = FDisplay.Atom(names[i]);
        xcb_set_selection_owner(FDisplay.Connection(), FWindow, FAtoms[Manager], XCB_CURRENT_TIME);
        // The server has made us the manager before the program under test looks for one.
        if (FDisplay.Owner("CLIPBOARD_MANAGER") != FWindow)
            throw std::runtime_error("cannot become the clipboard manager");
        FThread = std::thread([this] { Run(); });
    }
    ~ClipboardManagerStandIn() { Stop(); }

    void Stop() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

    xcb_window_t Window() const { return FWindow; }
    int SaveRequests() const { return FSaveRequests; }
    // Saved data by target name; read it after Stop.
    std::map<std::string, QByteArray> Saved;

private:
    enum { Clipboard, Manager, SaveTargets, Targets, Incr, DataProperty };

    // The next event, from those set aside while fetching first; null once stopped.
    xcb_generic_event_t* Next(bool setAsideFirst = true) {
        if (setAsideFirst && !FSetAside.empty()) {
            xcb_generic_event_t* event = FSetAside.front();
            FSetAside.pop_front();
            return event;
        }
        xcb_connection_t* c = FDisplay.Connection();
        while (!FStop && !xcb_connection_has_error(c)) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(c))
                return event;
            if (FTakeWhenOwnerGone && FDisplay.Owner("CLIPBOARD") == XCB_WINDOW_NONE) {
                FTakeWhenOwnerGone = false;
                TakeClipboard();
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return nullptr;
    }

    void Pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(FStepDelay)); }

    // Waits for an event of the given kind on our window, setting the others aside.
    xcb_generic_event_t* WaitFor(uint8_t kind) {
        while (xcb_generic_event_t* event = Next(false)) {
            if ((event->response_type & 0x7F) == kind)
                return event;
            FSetAside.push_back(event);
        }
        return nullptr;
    }

    QByteArray Fetch(xcb_atom_t target) {
        xcb_connection_t* c = FDisplay.Connection();
        Pause();
        xcb_convert_selection(c, FWindow, FAtoms[Clipboard], target, FAtoms[DataProperty],
                              XCB_CURRENT_TIME);
        xcb_flush(c);
        xcb_generic_event_t* notify = WaitFor(XCB_SELECTION_NOTIFY);
        if (!notify)
            return {};
        const bool refused =
            reinterpret_cast<xcb_selection_notify_event_t*>(notify)->property == XCB_ATOM_NONE;
        free(notify);
        if (refused)
            return {};
        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray data = FDisplay.Property(FWindow, FAtoms[DataProperty], true, &type);
        if (type != FAtoms[Incr])
            return data;
        // Each deletion asks for the next piece; an empty piece ends the transfer.
        data.clear();
        for (;;) {
            xcb_generic_event_t* event = WaitFor(XCB_PROPERTY_NOTIFY);
            if (!event)
                return {};
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            const bool piece =
                change->atom == FAtoms[DataProperty] && change->state == XCB_PROPERTY_NEW_VALUE;
            free(event);
            if (!piece)
                continue;
            Pause();
            const QByteArray more = FDisplay.Property(FWindow, FAtoms[DataProperty], true);
            xcb_flush(c);
            if (more.isEmpty())
                return data;
            data += more;
        }
    }

    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        union {
            xcb_selection_notify_event_t Notify;
            char Bytes[32];
        } event{};
        event.Notify.response_type = XCB_SELECTION_NOTIFY;
        event.Notify.time = request.time;
        event.Notify.requestor = request.requestor;
        event.Notify.selection = request.selection;
        event.Notify.target = request.target;
        event.Notify.property = property;
        xcb_send_event(FDisplay.Connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       event.Bytes);
        xcb_flush(FDisplay.Connection());
    }

    void TakeClipboard() {
        xcb_set_selection_owner(FDisplay.Connection(), FWindow, FAtoms[Clipboard],
                                XCB_CURRENT_TIME);
        xcb_flush(FDisplay.Connection());
    }

    void Save(const xcb_selection_request_event_t& request) {
        ++FSaveRequests;
        if (FOrder == ManagerOrder::NeverAnswers)
            return;
        if (FOrder == ManagerOrder::AnswersNotSaved) {
            Notify(request, XCB_ATOM_NONE);
            return;
        }
        if (FOrder == ManagerOrder::TakesWhenAskerGone) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(FDisplay.Connection(), request.requestor,
                                         XCB_CW_EVENT_MASK, &mask);
            FAsker = request.requestor;
        }
        const QByteArray list = FDisplay.Property(request.requestor, request.property);
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list.constData());
        for (size_t i = 0; i < size_t(list.size()) / sizeof(xcb_atom_t); ++i)
            FSaved[atoms[i]] = Fetch(atoms[i]);
        if (FOrder == ManagerOrder::TakesThenAnswers)
            TakeClipboard();
        Notify(request, request.property);
        if (FOrder == ManagerOrder::AnswersThenTakes)
            TakeClipboard();
        FTakeWhenOwnerGone = FOrder == ManagerOrder::TakesWhenOwnerGone;
    }

    // Serves a paste from what was saved; small data only, in one property.
    void Serve(const xcb_selection_request_event_t& request) {
        xcb_connection_t* c = FDisplay.Connection();
        if (request.target == FAtoms[Targets]) {
            std::vector<xcb_atom_t> targets{FAtoms[Targets]};
            for (const auto& [target, data] : FSaved)
                targets.push_back(target);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, uint32_t(targets.size()), targets.data());
            Notify(request, request.property);
            return;
        }
        const auto saved = FSaved.find(request.target);
        if (saved == FSaved.end()) {
            Notify(request, XCB_ATOM_NONE);
            return;
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            request.target, 8, uint32_t(saved->second.size()),
                            saved->second.constData());
        Notify(request, request.property);
    }

    void Run() {
        while (xcb_generic_event_t* event = Next()) {
            const uint8_t kind = event->response_type & 0x7F;
            if (kind == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request.selection == FAtoms[Manager] && request.target == FAtoms[SaveTargets])
                    Save(request);
                else if (request.selection == FAtoms[Clipboard])
                    Serve(request);
                else
                    Notify(request, XCB_ATOM_NONE);
            } else if (kind == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == FAsker) {
                FAsker = XCB_WINDOW_NONE;
                TakeClipboard();
            }
            free(event);
        }
        for (xcb_generic_event_t* event : FSetAside)
            free(event);
        FSetAside.clear();
        for (const auto& [target, data] : FSaved)
            Saved[AtomName(target)] = data;
    }

    std::string AtomName(xcb_atom_t atom) {
        xcb_connection_t* c = FDisplay.Connection();
        auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
        std::string text;
        if (name)
            text.assign(xcb_get_atom_name_name(name), size_t(xcb_get_atom_name_name_length(name)));
        free(name);
        return text;
    }

    ClipboardDisplay FDisplay;
    const ManagerOrder FOrder;
    const int FStepDelay;
    xcb_window_t FWindow;
    xcb_atom_t FAtoms[6] = {};
    std::map<xcb_atom_t, QByteArray> FSaved;
    std::deque<xcb_generic_event_t*> FSetAside;
    xcb_window_t FAsker = XCB_WINDOW_NONE;
    bool FTakeWhenOwnerGone = false;
    std::atomic<int> FSaveRequests{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
