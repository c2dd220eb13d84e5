#include "platform/keeper/KeeperX11.h"
#include "platform/keeper/ClipboardKeeper.h"
#include "platform/keeper/KeeperPayload.h"
#include "platform/keeper/KeeperProcess.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Bytes served to a paste.
struct Payload {
    // Borrowed from the buffer that FFiles returned, so that buffer must stay in place until the
    // last piece has been sent.
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

// One INCR transfer in progress: the next piece goes out each time the requestor deletes
// the property; an empty piece ends it.
struct Transfer {
    xcb_window_t Requestor;
    xcb_atom_t Property;
    xcb_atom_t Type;
    Payload Data;
    size_t Sent = 0;
};

class Keeper {
public:
    Keeper(xcb_connection_t* c, xcb_timestamp_t time) : FConnection(c), FTime(time) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        FWindow = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        const char title[] = "TolvaClipboardKeeper";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, FWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
        const char* const names[] = {"CLIPBOARD", "TARGETS",   "TIMESTAMP",  "INCR",
                                     "image/png", "image/bmp", "_NET_WM_PID"};
        const auto atoms = InternAtoms(c, names);
        FClipboard = atoms[0];
        FTargets = atoms[1];
        FTimestamp = atoms[2];
        FIncr = atoms[3];
        FPngType = atoms[4];
        FBitmapType = atoms[5];
        FPid = atoms[6];
        // Pieces well below the request limit; 256 KiB is what toolkits use too.
        const size_t maxRequest = size_t(xcb_get_maximum_request_length(c)) * 4;
        FChunk = std::min<size_t>(256 * 1024, maxRequest - 1024);
    }

    // Takes CLIPBOARD with the program's own timestamp: the server refuses it when another
    // client has taken the clipboard since the program did, and a copy made meanwhile stays.
    // The process id lets tools find who holds the clipboard.
    bool TakeClipboard() {
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FWindow, FPid, XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_set_selection_owner(FConnection, FWindow, FClipboard, FTime);
        // The server sends neither reply nor error when it refuses a stale timestamp, so the
        // outcome is learned by asking who owns the selection now.
        return SelectionOwner(FConnection, FClipboard) == FWindow;
    }

    // Serves the pixels until another client owns the clipboard or the display goes away.
    void Serve(TPixelRows pixels) {
        FFiles = TKeeperFiles(pixels);
        while (const XcbReply<xcb_generic_event_t> event{xcb_wait_for_event(FConnection)}) {
            bool done = false;
            switch (event->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
                break;
            case XCB_PROPERTY_NOTIFY:
                Continue(*reinterpret_cast<xcb_property_notify_event_t*>(event.get()));
                break;
            case XCB_SELECTION_CLEAR:
                done = reinterpret_cast<xcb_selection_clear_event_t*>(event.get())->selection ==
                       FClipboard;
                break;
            }
            xcb_flush(FConnection);
            if (done)
                return;
        }
    }

private:
    // Ends a request with the answer the requestor waits for: the property that holds the data, or
    // XCB_ATOM_NONE for a refusal. The property has to be written before this goes out.
    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(FConnection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    void Answer(const xcb_selection_request_event_t& request) {
        // Obsolete requestors give no property and expect the target's name.
        const xcb_atom_t property =
            request.property != XCB_ATOM_NONE ? request.property : request.target;
        // XCB_CURRENT_TIME is 0 and does not say when the paste was asked for. KeepOnX11 makes
        // sure that FTime is not 0, so without the exemption such a request would count as too
        // early.
        const bool tooEarly = request.time != XCB_CURRENT_TIME && request.time < FTime;
        if (request.selection != FClipboard || tooEarly) {
            Notify(request, XCB_ATOM_NONE);
        } else if (request.target == FTargets) {
            const xcb_atom_t targets[] = {FTargets, FTimestamp, FPngType, FBitmapType};
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 4, targets);
            Notify(request, property);
        } else if (request.target == FTimestamp) {
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &FTime);
            Notify(request, property);
        } else if (request.target == FPngType || request.target == FBitmapType) {
            const TFileBuffer* file = FFiles.Encoded(
                request.target == FPngType ? TKeeperFormat::Png : TKeeperFormat::Bitmap);
            if (file)
                Send(request, property, {file->Data(), file->Size});
            else
                Notify(request, XCB_ATOM_NONE);
        } else {
            Notify(request, XCB_ATOM_NONE);
        }
    }

    void Send(const xcb_selection_request_event_t& request, xcb_atom_t property, Payload data) {
        if (data.Size <= FChunk) {
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(data.Size), data.Data);
        } else {
            // Deletions of the property by the requestor pace the pieces.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Asked for before Notify, since the requestor may delete the property as soon as it
            // hears of it, and that first deletion starts the pieces. Event masks are kept per
            // client, so the requestor's own choice is untouched.
            xcb_change_window_attributes(FConnection, request.requestor, XCB_CW_EVENT_MASK, &mask);
            const uint32_t lowerBound = uint32_t(std::min<size_t>(data.Size, UINT32_MAX));
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                FIncr, 32, 1, &lowerBound);
            FTransfers.push_back({request.requestor, property, request.target, data});
        }
        Notify(request, property);
    }

    void Continue(const xcb_property_notify_event_t& event) {
        // Each piece written below raises an event too, as a new value; only a deletion asks for
        // more.
        if (event.state != XCB_PROPERTY_DELETE)
            return;
        for (auto it = FTransfers.begin(); it != FTransfers.end(); ++it) {
            if (it->Requestor != event.window || it->Property != event.atom)
                continue;
            // A file of 600000 bytes in pieces of 262144 goes out as 262144, 262144 and 75712; the
            // next deletion finds nothing left, and n = 0 writes the empty piece.
            const size_t n = std::min(FChunk, it->Data.Size - it->Sent);
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, it->Requestor, it->Property,
                                it->Type, 8, uint32_t(n), it->Data.Data + it->Sent);
            it->Sent += n;
            // The empty piece that ends the transfer has just gone out.
            if (n == 0)
                FTransfers.erase(it);
            // One deletion calls for one piece, and after the erase the iterator may no longer be
            // advanced.
            return;
        }
    }

    xcb_connection_t* FConnection;
    TKeeperFiles FFiles;
    xcb_timestamp_t FTime;
    xcb_window_t FWindow = XCB_WINDOW_NONE;
    xcb_atom_t FClipboard, FTargets, FTimestamp, FIncr, FPngType, FBitmapType, FPid;
    size_t FChunk;
    std::vector<Transfer> FTransfers;
};

} // namespace

int KeepOnX11(int dataFd, int readyFd, uint32_t timestamp, int filledFd) {
    // The program waits for this first process only.
    if (!DetachFromProgram())
        return 1;
    const auto time = xcb_timestamp_t(timestamp);
    if (time == XCB_CURRENT_TIME)
        return 1;
    // A connection of its own: the keeper is a plain xcb client, without Qt.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    Keeper keeper(c, time);
    if (!keeper.TakeClipboard())
        return 1;
    SignalReady(readyFd);
    // Pastes asked for meanwhile wait in the connection.
    TPixelRows pixels;
    const bool read = WaitUntilFilled(filledFd) && MapKeeperPayload(dataFd, pixels);
    close(dataFd);
    if (!read)
        return 1;
    keeper.Serve(pixels);
    xcb_disconnect(c);
    return 0;
}
