// TolvaClipboardKeeper: keeps a capture on the clipboard after TolvaScreenShot has exited,
// where no clipboard manager runs. It maps the pixels the program handed it, takes the
// clipboard, encodes each format when a paste first asks for it, and exits as soon as
// another client takes the clipboard.
//
// Usage (by the program only):
//   TolvaClipboardKeeper <data fd> <ready fd> <timestamp> <filled fd>     on X11
//   TolvaClipboardKeeper --wayland <data fd> <ready fd>                   on Wayland

#include "platform/keeper/KeeperWayland.h"
#include "platform/keeper/KeeperX11.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // The program waits for the ready byte only as long as it runs, and a pasting client may
    // go before it has read everything: neither may end the keeper.
    signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && std::strcmp(argv[1], "--wayland") == 0)
        return KeepOnWayland(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 5)
        return KeepOnX11(std::atoi(argv[1]), std::atoi(argv[2]),
                         uint32_t(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
    return 2;
}
