#pragma once
// What a host program needs of its own process: where it was started from,
// and a clean stop on SIGTERM or SIGINT.
//
// SIGHUP, which ends a process by default (a program started in a terminal
// session that closes), is taken by the same wait: a daemon reads its
// settings again on it, as Linux daemons do (KvIsRereadSignal), any other
// program stops cleanly.
//
// KvBlockStopSignals is called first thing in main, before any thread exists,
// so every thread inherits the blocked mask and the signals wait for
// KvWaitStopSignal instead of interrupting an engine call; it also ignores
// SIGPIPE, so a socket whose reader went away is a failed write. SIGUSR1,
// SIGUSR2 and SIGALRM, which end a process that has no use for them, are
// blocked as well and taken by the same wait, which notes each in the system
// log and waits on: a stray signal meant for another program stops nothing.

#include <string>

// Absolute path of the running program; empty when unknown.
std::string KvProgramPath();

// Absolute path of the shared object (or program) that holds Address. With
// ResolveLinks false the path is the one the object was loaded by, symbolic
// links kept: a library loaded as <base>/Res/libX.so names that base folder
// even where Res/ links to an installation's resources.
std::string KvModulePathOf(const void* Address, bool ResolveLinks = true);

void KvBlockStopSignals();
// A write to a pipe or socket whose reader went away fails with EPIPE rather
// than ending the process. KvBlockStopSignals does it for a host; a library
// that talks over a connection it does not write itself (the office bridge)
// asks for it before it connects.
void KvIgnoreBrokenPipes();
// Waits until SIGTERM, SIGINT or SIGHUP arrives; returns the signal number.
int KvWaitStopSignal();
// Signal is SIGHUP: a daemon reads its settings again and runs on.
bool KvIsRereadSignal(int Signal);
// For programs with an event loop: a descriptor that becomes readable when
// SIGTERM, SIGINT or SIGHUP (or one of the signals passed over) arrives (after
// KvBlockStopSignals); -1 when none could be made. KvReadStopSignal takes
// the signal from it: the number of a stop signal, else 0.
int KvStopSignalDescriptor();
int KvReadStopSignal(int Descriptor);
void KvCloseStopSignalDescriptor(int Descriptor);
