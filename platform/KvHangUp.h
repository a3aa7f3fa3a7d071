#pragma once
// SIGHUP for a program that takes it: the system sends it when the terminal
// or session a program was started from ends (an SSH session closed, a
// desktop session logged out), and administrators send it to daemons. By
// default it ends a process at once, without its own end.
//
// KvBlockHangUp is called first thing in main, before any thread exists
// (beside KvBlockStopSignals, platform/KvProcess.h), so that SIGHUP waits in
// every thread for the program to take it. KvHangUpDescriptor then gives a
// descriptor that becomes readable when it arrives, for an event loop;
// KvReadStopSignal takes the signal from it (SIGHUP's number) and
// KvCloseStopSignalDescriptor closes it, as for the stop signals.

// Blocks SIGHUP in the calling thread and in the threads it starts later.
void KvBlockHangUp();
// A descriptor readable once SIGHUP arrives (after KvBlockHangUp); -1 when
// none could be made.
int KvHangUpDescriptor();
