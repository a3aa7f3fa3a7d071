#pragma once
// Processes that outlive the command that started them: a child of a
// command that made a session of its own (setsid), joined another process
// group or was left running in the background (&). When the command ends,
// the system gives such a process to the nearest ancestor that adopts
// orphans; once KvAdoptOrphans was called, that is this process, which can
// then end them.
//
// The commands of scripts start in a session of their own
// (KvOpenCommandWhile), and nothing they start can come back into this
// process's session: a process may join only a group of its own session. So
// every child of this process outside its session is what a command left,
// and every child inside it is this process's own: a helper that lives
// beside it (KvBackgroundProcess: the office of the workbooks, whatever
// group it runs in), or a program the desktop program runs in its own
// group. Nothing a command sets in its environment or its group changes
// that. Any thread.

// The commands started (KvOpenCommandWhile) since the last call, counted in
// the module that holds this code (a library loaded beside the engine counts
// its own).
unsigned KvTakeCommandsStarted();
// Counts a command started.
void KvNoteCommandStarted();

// This process adopts the orphans of what it starts (PR_SET_CHILD_SUBREAPER);
// false when the system refuses.
bool KvAdoptOrphans();

// Ends every adopted orphan, with all it started: each child of this process
// outside this process's session is killed with its whole group (and what
// its end leaves is taken in the same way) and reaped, and each that ended by
// itself is reaped. The number of processes killed.
int KvEndOrphans();
