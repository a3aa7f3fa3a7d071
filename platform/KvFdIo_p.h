#pragma once
// Opening and positional reads and writes on a descriptor, for the file
// classes of platform/ (KvBlockFile, KvExclusiveFile, KvFile, KvLockedFile):
// every read or write names its offset, and every call retries what a
// signal cut short and goes on until all is done.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads up to Count bytes at Offset; fewer only at the end of the file.
// Throws KvError naming Path.
size_t KvReadAllAt(int Fd, const std::string& Path, uint64_t Offset, char* Out, size_t Count);
// The whole of the open file Fd, read from its start (Fd stays open).
// Throws KvError naming Path.
std::string KvReadWhole(int Fd, const std::string& Path);
// Writes all of Bytes at Offset, or after what was written before when
// Offset is KvAppendOffset. Throws KvError naming Action and Path; a write
// the system takes nothing of counts as EIO.
inline constexpr uint64_t KvAppendOffset = ~uint64_t(0);
void KvWriteAllAt(int Fd, const std::string& Path, uint64_t Offset, std::string_view Bytes,
                  std::string_view Action = "Cannot write");
// open(Path, Flags | O_CLOEXEC, Mode), again while a signal cuts it short:
// the descriptor, or -1 with errno.
int KvOpenRetrying(const std::string& Path, int Flags, unsigned Mode = 0);
