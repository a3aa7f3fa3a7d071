#pragma once
// Whole-file reading and writing for Korvel's own files.
//
// Files that several programs or accounts use are group-shared: created 0660
// (folders 02770), never world-writable. Writes go to a temporary file in the
// same folder that is renamed over the target, so a reader in another process
// never sees half a file; a durable write also syncs the file and its folder
// before it returns, for data a client is told is safe.

#include <optional>
#include <string>
#include <string_view>

// The whole file, or nullopt when it does not exist. Other failures throw KvError.
std::optional<std::string> KvReadFile(const std::string& Path);

// Replaces Path with Bytes (temporary file + rename). Throws KvError on failure.
void KvWriteFile(const std::string& Path, std::string_view Bytes, bool Durable = false);
inline void KvWriteFileDurably(const std::string& Path, std::string_view Bytes) {
    KvWriteFile(Path, Bytes, true);
}

// Creates Path with Bytes, durably and complete or not at all, unless Path
// exists: false when it was there already (another writer was first), and
// Path is then left as it is. Throws KvError on failure.
bool KvCreateFileOnce(const std::string& Path, std::string_view Bytes);

// Writes Bytes over the start of Path and cuts the file to their size, in
// place: no temporary file, no rename, the file keeps its disk blocks, which
// spares the file system's allocation and freeing. For a file that no reader
// looks at yet (a reader may see it half written). Creates a missing Path.
// Throws KvError on failure; the file may then hold part of Bytes.
void KvOverwriteFile(const std::string& Path, std::string_view Bytes);

bool KvFileExists(const std::string& Path);
bool KvFolderExists(const std::string& Path);

// Creates Path and its missing parents group-shared (02770). Throws KvError.
void KvCreateFolders(const std::string& Path);
