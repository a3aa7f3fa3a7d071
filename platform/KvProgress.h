#pragma once
// The progress callback our own libraries (scripting, PDF extras, PCL kit)
// report through, in place of a progress window: called synchronously on
// the caller's thread with the window message number and its parameters,
// which keep their meanings.

#include <cstdint>

using KvProgressProc = void (*)(void* Context, unsigned Message, intptr_t WParam, intptr_t LParam);
