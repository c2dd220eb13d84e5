#pragma once
// The desktop portal serving a test sway, on a private session bus: PipeWire, which the
// wlroots backend needs to start, the wlroots backend, a stand-in for the permission
// dialog that grants, and the portal itself, which the bus starts on the first request. The
// bus's address is exported as DBUS_SESSION_BUS_ADDRESS. All of it ends on destruction.

#include "tests/support/ServiceProcess.h"

#include <memory>
#include <string>

class SwayServer;

class DesktopPortal {
public:
    explicit DesktopPortal(const SwayServer& sway);
    ~DesktopPortal();
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    const std::string& BusAddress() const { return FBusAddress; }
    // What the bus, the services it started, and PipeWire logged so far.
    std::string Log() const;

private:
    std::string FFolder;
    std::string FBusAddress;
    std::unique_ptr<ServiceProcess> FBus;
    std::unique_ptr<ServiceProcess> FPipeWire;
    std::unique_ptr<ServiceProcess> FWlr;
    std::unique_ptr<ServiceProcess> FGrant;
};
