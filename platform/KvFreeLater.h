#pragma once
// KvFreeLater: deletions and replacing renames whose freed storage is given
// back on a background thread.
//
// The kernel frees a deleted file's blocks when the last reference to it
// goes: inside unlink(), and inside rename() for the file that the rename
// replaces, while the folder is still locked against every other change in
// it. On a file system that discards freed blocks as it frees them (ext4
// mounted with "discard" and without a journal), that is a wait for the disk
// each time, and every create, rename and first lookup in a busy queue
// folder waits behind it. A file that is still open somewhere is freed when
// it is closed instead: these functions hold the file (an O_PATH descriptor,
// which needs no right to read it) across the call and close it on one
// background thread, so the caller and the folder go on at once. The thread
// closes them in batches, a moment after they are handed over.
//
// Only where freeing waits for the disk is a file held: on a file system
// mounted with "discard" (or "discard=sync"). Anywhere else (tmpfs, a
// journaled disk that discards in batches or not at all) freeing costs what
// the hold itself costs, so the plain call is made. The mount a folder lies
// on is looked up once (/proc/self/mountinfo); a folder whose mount cannot be
// told is treated as one that discards.
//
// What is on the disk afterwards is exactly what the plain call leaves; only
// the moment the blocks are given back moves. At the end of the program (or
// when a library holding this code is unloaded) the closer closes what is
// still queued and goes; later callers close their files themselves.
//
// Threads: any thread; the closer is started at the first use.

#include <string>
#include <string_view>

#include "platform/KvError.h"

namespace KvFreeLater {

// unlink(Path); a failure gives the errno (ENOENT when Path is not there;
// then the folder was only looked at, never locked for a change). Seen: the
// caller has just seen the file there, and it is not looked for again.
KvSysResult Unlink(const std::string& Path, bool Seen = false) noexcept;

// rename(Source, Target), Target replaced if it exists; a failure gives the
// errno.
KvSysResult RenameOver(const std::string& Source, const std::string& Target) noexcept;

// Closes Fd on the background thread (any file system; -1 is ignored): for
// the descriptor of a large file that the caller has just deleted or
// replaced while holding it, whose storage is then freed there.
void CloseLater(int Fd) noexcept;

// Waits until every file handed over so far has been closed (for tests and
// for an orderly end).
void Flush() noexcept;

// Holds files on every file system, whether it discards or not (for tests of
// the closer, and for benchmarks that compare both ways).
void HoldEverywhere(bool Hold) noexcept;

// Whether the mount of the device Major:Minor in MountInfo (the text of
// /proc/self/mountinfo) discards freed blocks as it frees them; true when the
// device is not listed.
bool MountDiscards(std::string_view MountInfo, unsigned Major, unsigned Minor);

} // namespace KvFreeLater
