#pragma once
// Processes that outlive the command that started them: a child of a
// command that made a session of its own (setsid) or was left running in
// the background (&). When the command ends, the system gives such a
// process to the nearest ancestor that adopts orphans; once KvAdoptOrphans
// was called, that is this process, which can then end them.
//
// Every program this process starts in a process group of its own (the
// commands of scripts) is a source of orphans, but for the helpers that live
// beside the process (KvBackgroundProcess: the office of the workbooks):
// their processes carry KvKeptHelperMark in their environment and are never
// ended here. Programs started in this process's own group (a dialog the
// desktop program runs) are none either. Any thread.

// The environment entry of a helper's processes.
inline constexpr const char* KvKeptHelperMark = "KORVEL_KEPT_HELPER=1";

// A helper's own process, a child of this process whose owner waits for it:
// from KvKeepChild until KvForgetChild (once the owner has reaped it),
// KvEndOrphans neither kills nor reaps it, also once it has ended (when its
// environment tells nothing), so that its owner learns how it ended.
void KvKeepChild(int Pid);
void KvForgetChild(int Pid);

// This process adopts the orphans of what it starts (PR_SET_CHILD_SUBREAPER);
// false when the system refuses.
bool KvAdoptOrphans();

// Ends every adopted orphan, with all it started: each child of this process
// outside this process's group and not a helper's is killed with its whole
// group (and what its end leaves is taken in the same way) and reaped, and
// each that ended by itself is reaped. The number of processes killed.
int KvEndOrphans();
