#pragma once
// The start of a command with the signals a program expects, in a session
// of its own where it is one (the commands of scripts),
// for the modules of platform/ that start them.

#include <signal.h>
#include <spawn.h>

// Attributes sets the signals as a program expects them: none blocked and
// SIGPIPE at its default, where the host blocks its stop signals and ignores
// SIGPIPE (KvProcess.h), which a program would otherwise inherit (a kill
// would not end it, and a pipe whose reader went away would not end its
// writer). Flags are further spawn flags to set with them.
inline void KvSpawnWithDefaultSignals(posix_spawnattr_t& Attributes, short Flags = 0) {
    ::posix_spawnattr_setflags(&Attributes,
                               static_cast<short>(Flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    sigset_t None;
    sigemptyset(&None);
    ::posix_spawnattr_setsigmask(&Attributes, &None);
    sigset_t Default;
    sigemptyset(&Default);
    sigaddset(&Default, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&Attributes, &Default);
}

// The same, in a session of its own (and so a group of its own): nothing
// the command starts can join a group of this process's session.
inline void KvSpawnInSessionOfItsOwn(posix_spawnattr_t& Attributes) {
    KvSpawnWithDefaultSignals(Attributes, POSIX_SPAWN_SETSID);
}
