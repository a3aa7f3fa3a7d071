#pragma once
// Text files that several jobs, threads or processes extend line by line,
// and small files they read and change as one (a mark, a counter).
//
// A set or merge folder keeps the list of the files collected in it in one
// file that every job kept into the folder extends. Writers append under an
// exclusive flock and readers read under a shared one, so the lines of two
// writers never interleave and a reader never sees half a job's lines. The
// file is only ever opened for appending: a failed open never turns into a
// create that would empty a list other jobs have written. New files are
// group-shared (0660). The files are a job's files (KvOpenJobFile): a link,
// FIFO or device in their place is refused with KvRefusedFile. Each call opens, locks and closes the file
// itself, so two callers in one process exclude each other as two processes do.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Appends Bytes to Path (created when missing) in one write under an
// exclusive lock, waiting for the lock. Throws KvError.
void KvAppendLocked(const std::string& Path, std::string_view Bytes);

// The whole file read under a shared lock, waiting for the lock; nullopt
// when it cannot be opened (missing, no access). Throws KvRefusedFile.
std::optional<std::string> KvReadLocked(const std::string& Path);

// Replaces the bytes of Path (created when missing) by what Change makes of
// the bytes it holds, under an exclusive lock held from the read to the
// write, so that no other writer's change falls between; returns the bytes
// it found. The file is written in place: for small files, which a crash in
// the write leaves holding the old bytes, the new ones or a mix of both.
// Only a plain file is read and written: a link, pipe or device in its place
// is refused. Throws KvError.
std::string KvRewriteLocked(const std::string& Path,
                            const std::function<std::string(std::string_view Old)>& Change);
