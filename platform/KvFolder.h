#pragma once
// Folders of Korvel's own: questions, listing and creating them.
//
// The error rule of KvFile.h holds here too: a question (exists, listing,
// writable) never throws and gives its neutral answer for a folder that is
// missing or cannot be read; creating throws KvError with the errno and its
// text when it fails, and a folder that is there already is no failure.
// Folders are created group-shared (02770: set-group, so new files keep the
// service's group), whatever the caller's umask.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/KvError.h"

// Path exists and is a folder.
bool KvFolderExists(const std::string& Path);

// A and B name the same folder: compared as absolute paths with ".", ".."
// and links resolved, as far as they exist; an empty path is the current
// folder.
bool KvSameFolder(const std::string& A, const std::string& B);

// Names (without folder) of the regular files in Folder, in directory order;
// an empty list for a folder that cannot be read.
std::vector<std::string> KvListFolderFiles(const std::string& Folder);
// Names (without folder) of the folders in Folder, likewise.
std::vector<std::string> KvListSubfolders(const std::string& Folder);

// A file can be created and deleted in Folder.
bool KvFolderWritable(const std::string& Folder);
// Creates Folder where it is missing (as KvCreateFolder) and makes sure a
// file can be created and deleted in it; the errno of the step that failed
// (EROFS on a read-only file system, EACCES where the account may not write).
KvSysResult KvMakeWritableFolder(const std::string& Folder);

// The bytes an unprivileged writer may still put on the file system of
// Folder; -1 when the system cannot tell.
int64_t KvFreeDiskBytes(const std::string& Folder);
// The bytes the whole file system of Folder holds, used or not; -1 when the
// system cannot tell.
int64_t KvDiskSizeBytes(const std::string& Folder);

// Whether Errno is the file system's "no space left" (or its quota's).
bool KvIsDiskFull(int Errno);

// Creates the last level of Path; its parent must exist.
void KvCreateFolder(const std::string& Path);
// The same where a failure shows at the folder's first use: nothing reported.
void KvCreateFolderQuietly(const std::string& Path) noexcept;

// Creates Path and every missing level above it.
void KvCreateFolders(const std::string& Path);

// Operating-system name and release, then " - " and the file-system name of
// the current folder ("Linux 6.1.0 - ext4"); "??" parts where unknown.
std::string KvOsVersionText();
