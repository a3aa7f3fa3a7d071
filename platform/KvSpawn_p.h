#pragma once
// The start of a command that runs in a process group of its own (the
// commands of scripts), for the modules of platform/ that start them.

#include <signal.h>
#include <spawn.h>

// Attributes sets the group of its own, and the signals as a program
// expects them: none blocked and SIGPIPE at its default, where the host
// blocks its stop signals and ignores SIGPIPE (KvProcess.h), which a program
// would otherwise inherit (a kill would not end it, and a pipe whose reader
// went away would not end its writer).
inline void KvSpawnInGroupOfItsOwn(posix_spawnattr_t& Attributes) {
    ::posix_spawnattr_setflags(&Attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&Attributes, 0);
    sigset_t None;
    sigemptyset(&None);
    ::posix_spawnattr_setsigmask(&Attributes, &None);
    sigset_t Default;
    sigemptyset(&Default);
    sigaddset(&Default, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&Attributes, &Default);
}
