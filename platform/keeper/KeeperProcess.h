#pragma once
// The steps of the keeper's life that do not depend on the display system.

// Lets the program's wait for the keeper end: the first process exits 0 at once and the
// keeper proper goes on in a child that init adopts, so the program leaves no child behind.
// Returns in the child only; false, in the first process, when no child could be made.
bool DetachFromProgram();

// Tells the program that the keeper holds the clipboard, and lets go of the descriptor.
void SignalReady(int readyFd);
