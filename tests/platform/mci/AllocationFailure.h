#pragma once
// Allocation failures on demand, for tests that show what a caller gets when the heap runs
// out. The program's operator new is replaced; while armed, the calling thread's allocation
// after the given number of successful ones throws std::bad_alloc.

// Arms the failure after `successful` more allocations of this thread; -1 disarms.
void FailAllocationAfter(int successful);
