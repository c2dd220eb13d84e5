// TolvaClipboardKeeper: keeps a capture on the clipboard after TolvaScreenShot has exited,
// where no clipboard manager runs. It maps the pixels the program handed it, takes the
// clipboard, encodes each format when a paste first asks for it, and exits as soon as
// another client takes the clipboard.
//
// Usage (by the program only): TolvaClipboardKeeper <data fd> <ready fd> <timestamp>

#include "platform/keeper/KeeperX11.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    // The program waits for the ready byte only as long as it runs; a keeper that comes late
    // serves all the same.
    signal(SIGPIPE, SIG_IGN);
    return KeepOnX11(std::atoi(argv[1]), std::atoi(argv[2]),
                     uint32_t(std::strtoul(argv[3], nullptr, 10)));
}
