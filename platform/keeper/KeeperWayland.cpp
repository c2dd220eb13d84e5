#include "platform/keeper/KeeperWayland.h"
#include "platform/keeper/ClipboardKeeper.h"
#include "platform/keeper/KeeperPayload.h"
#include "platform/keeper/KeeperProcess.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace {

constexpr const char* PngMimeType = "image/png";
constexpr const char* BitmapMimeType = "image/bmp";

// One paste in progress: the file goes to the reader's descriptor as fast as the reader
// takes it, so that a slow reader holds up neither the others nor the compositor's events.
struct TTransfer {
    int Fd;
    const TFileBuffer* File;
    size_t Sent = 0;
};

// Writes what the descriptor takes now; true once the transfer has ended, all written or
// the reader gone.
bool Advance(TTransfer& transfer) {
    while (transfer.Sent < transfer.File->Size) {
        const ssize_t n = ::write(transfer.Fd, transfer.File->Data() + transfer.Sent,
                                  transfer.File->Size - transfer.Sent);
        if (n > 0)
            transfer.Sent += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno != EAGAIN;
    }
    return true;
}

class TWaylandKeeper {
public:
    enum class TConnection { Ready, Failed, NoDataControl };

    explicit TWaylandKeeper(TPixelRows pixels) : FFiles(pixels) {}
    ~TWaylandKeeper();
    TWaylandKeeper(const TWaylandKeeper&) = delete;
    TWaylandKeeper& operator=(const TWaylandKeeper&) = delete;

    // Connects to the compositor that WAYLAND_DISPLAY names and finds its seat and its
    // data-control manager.
    TConnection Connect();
    // Offers both formats as the seat's selection; true once the compositor has taken it
    // and nobody has replaced it meanwhile.
    bool TakeSelection();
    // Serves pastes until the selection is replaced or the compositor goes away; a paste
    // begun before the replacement is finished.
    void Serve();

    // Handlers of the compositor's events.
    void Announce(wl_registry* registry, uint32_t name, const char* interface);
    void Send(const char* mimeType, int fd);
    void Cancel() { FCancelled = true; }

private:
    bool WaitAndDispatch();
    void AdvanceReady(const std::vector<pollfd>& polled);

    TKeeperFiles FFiles;
    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_seat* FSeat = nullptr;
    zwlr_data_control_manager_v1* FManager = nullptr;
    zwlr_data_control_device_v1* FDevice = nullptr;
    zwlr_data_control_source_v1* FSource = nullptr;
    bool FCancelled = false;
    std::vector<TTransfer> FTransfers;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    static_cast<TWaylandKeeper*>(data)->Announce(registry, name, interface);
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

void OnSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
    static_cast<TWaylandKeeper*>(data)->Send(mimeType, fd);
}

void OnCancelled(void* data, zwlr_data_control_source_v1*) {
    static_cast<TWaylandKeeper*>(data)->Cancel();
}

const zwlr_data_control_source_v1_listener SourceListener{OnSend, OnCancelled};

// The device announces every selection, ours included; the keeper reads none of them.
void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}

// The seat has gone, and with it the selection.
void OnFinished(void* data, zwlr_data_control_device_v1*) {
    static_cast<TWaylandKeeper*>(data)->Cancel();
}

const zwlr_data_control_device_v1_listener DeviceListener{OnDataOffer, OnSelection, OnFinished,
                                                          OnSelection};

TWaylandKeeper::~TWaylandKeeper() {
    for (const TTransfer& transfer : FTransfers)
        ::close(transfer.Fd);
    if (FSource)
        zwlr_data_control_source_v1_destroy(FSource);
    if (FDevice)
        zwlr_data_control_device_v1_destroy(FDevice);
    if (FManager)
        zwlr_data_control_manager_v1_destroy(FManager);
    if (FSeat)
        wl_seat_destroy(FSeat);
    if (FRegistry)
        wl_registry_destroy(FRegistry);
    if (FDisplay)
        wl_display_disconnect(FDisplay);
}

TWaylandKeeper::TConnection TWaylandKeeper::Connect() {
    FDisplay = wl_display_connect(nullptr);
    if (!FDisplay)
        return TConnection::Failed;
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &RegistryListener, this);
    if (wl_display_roundtrip(FDisplay) < 0 || !FSeat)
        return TConnection::Failed;
    return FManager ? TConnection::Ready : TConnection::NoDataControl;
}

// Version 1 of each is all the keeper uses: one seat's selection, no primary selection.
void TWaylandKeeper::Announce(wl_registry* registry, uint32_t name, const char* interface) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !FSeat) {
        FSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
               !FManager) {
        FManager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

bool TWaylandKeeper::TakeSelection() {
    FSource = zwlr_data_control_manager_v1_create_data_source(FManager);
    zwlr_data_control_source_v1_add_listener(FSource, &SourceListener, this);
    zwlr_data_control_source_v1_offer(FSource, PngMimeType);
    zwlr_data_control_source_v1_offer(FSource, BitmapMimeType);
    FDevice = zwlr_data_control_manager_v1_get_data_device(FManager, FSeat);
    zwlr_data_control_device_v1_add_listener(FDevice, &DeviceListener, this);
    zwlr_data_control_device_v1_set_selection(FDevice, FSource);
    return wl_display_roundtrip(FDisplay) >= 0 && !FCancelled;
}

void TWaylandKeeper::Send(const char* mimeType, int fd) {
    const TFileBuffer* file = nullptr;
    if (std::strcmp(mimeType, PngMimeType) == 0)
        file = FFiles.Encoded(TKeeperFormat::Png);
    else if (std::strcmp(mimeType, BitmapMimeType) == 0)
        file = FFiles.Encoded(TKeeperFormat::Bitmap);
    // A type never offered, or a file that could not be made, pastes as nothing.
    TTransfer transfer{fd, file};
    if (!file || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
        Advance(transfer)) {
        ::close(fd);
        return;
    }
    FTransfers.push_back(transfer);
}

void TWaylandKeeper::Serve() {
    while (!FCancelled || !FTransfers.empty())
        if (!WaitAndDispatch())
            return;
}

// Waits until the compositor speaks or a reader takes more, then serves both. False once
// the connection has failed.
bool TWaylandKeeper::WaitAndDispatch() {
    while (wl_display_prepare_read(FDisplay) != 0)
        if (wl_display_dispatch_pending(FDisplay) < 0)
            return false;
    // Requests are few and small; the rest of a full socket goes out once it drains.
    const int flushed = wl_display_flush(FDisplay);
    if (flushed < 0 && errno != EAGAIN) {
        wl_display_cancel_read(FDisplay);
        return false;
    }
    std::vector<pollfd> polled{
        {wl_display_get_fd(FDisplay), short(flushed < 0 ? POLLIN | POLLOUT : POLLIN), 0}};
    for (const TTransfer& transfer : FTransfers)
        polled.push_back({transfer.Fd, POLLOUT, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) {
        const bool interrupted = errno == EINTR;
        wl_display_cancel_read(FDisplay);
        return interrupted;
    }
    if ((polled[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(FDisplay) < 0)
            return false;
    } else {
        wl_display_cancel_read(FDisplay);
    }
    AdvanceReady(polled);
    return wl_display_dispatch_pending(FDisplay) >= 0;
}

// Moves on the transfers whose readers can take more, in the order they were polled.
void TWaylandKeeper::AdvanceReady(const std::vector<pollfd>& polled) {
    size_t kept = 0;
    for (size_t i = 0; i < FTransfers.size(); ++i) {
        TTransfer& transfer = FTransfers[i];
        if (polled[i + 1].revents != 0 && Advance(transfer))
            ::close(transfer.Fd);
        else
            FTransfers[kept++] = transfer;
    }
    FTransfers.resize(kept);
}

} // namespace

int KeepOnWayland(int dataFd, int readyFd) {
    TPixelRows pixels;
    const bool read = MapKeeperPayload(dataFd, pixels);
    ::close(dataFd);
    if (!read)
        return 1;
    TWaylandKeeper keeper(pixels);
    switch (keeper.Connect()) {
    case TWaylandKeeper::TConnection::Failed:
        return 1;
    case TWaylandKeeper::TConnection::NoDataControl:
        return ClipboardKeeperNoDataControl;
    case TWaylandKeeper::TConnection::Ready:
        break;
    }
    // The program learns from this first process whether the compositor can keep the image
    // at all; the rest happens in the keeper proper.
    if (!DetachFromProgram())
        return 1;
    if (!keeper.TakeSelection())
        return 1;
    SignalReady(readyFd);
    keeper.Serve();
    return 0;
}
