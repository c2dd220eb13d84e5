/*
 * Splits a process in two with fork, ends the parent half, and later sends one byte over a
 * descriptor.
 */
#include "platform/keeper/KeeperProcess.h"
#include "platform/keeper/ClipboardKeeper.h"

#include <unistd.h>

bool DetachFromProgram() {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child > 0)
        _exit(0);
    return true;
}

void SignalReady(int readyFd) {
    const char ready = ClipboardKeeperReady;
    (void)!write(readyFd, &ready, 1);
    close(readyFd);
}
