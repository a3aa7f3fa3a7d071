#pragma once
// File operations on a job's files: size, age, listing, moving, deleting.
//
// These are the whole-task operations the job descriptions need when they
// list a queue folder or move a job from one queue folder to the next. A
// failure that the caller must report comes back as the errno value (0 for
// success) so the caller can record it with the job; nothing here throws for
// an ordinary missing file.

#include <cstdint>
#include <string>
#include <vector>

// Size in bytes of a regular file; 0 when it is missing or cannot be opened.
int64_t KvFileSize(const std::string& Path);

// DOS date-time of the file's last change in local time; -1 when the file is missing.
int32_t KvFileAge(const std::string& Path);

// What tells one version of a file from the next: the time of its last change
// (to the nanosecond), its size and its inode. A file replaced by another
// (written beside it and renamed into place) differs even within one second.
struct KvFileStamp {
    bool Exists = false;
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const KvFileStamp&) const = default;
};
// The stamp of a regular file; Exists false when Path is missing or no file.
KvFileStamp KvFileStampOf(const std::string& Path);

// Names (without folder) of the regular files in Folder, in directory order.
// A folder that cannot be read gives an empty list.
std::vector<std::string> KvListFolderFiles(const std::string& Folder);

// Moves Source to Target, replacing an existing Target. Returns 0 or errno.
int KvMoveFile(const std::string& Source, const std::string& Target);

// Deletes a file. Returns 0 or errno (ENOENT when it was not there).
int KvDeleteFile(const std::string& Path);
// Copies Source to Target; the copy is written beside Target and renamed
// onto it, so Target is never seen half written. Replace off: an existing
// Target stays and the copy fails with EEXIST. The copy carries Source's user
// attributes. Returns 0 or errno.
int KvCopyFile(const std::string& Source, const std::string& Target, bool Replace = true);
// Moves Source to Target, also onto another file system (copied there, then
// Source deleted). Replace off: an existing Target stays and the move fails
// with EEXIST. Returns 0 or errno.
int KvMoveFileAnywhere(const std::string& Source, const std::string& Target, bool Replace);
// Creates one folder level group-shared (02770). Returns 0 or errno (EEXIST
// when it is there already).
int KvCreateFolder(const std::string& Path);
// Path exists and is a folder.
bool KvIsFolder(const std::string& Path);

// Gives a file this process owns group read and write (0660), whatever the
// umask was when it was created. Other files are left alone.
void KvShareFileWithGroup(const std::string& Path);

// Text of an errno value ("No such file or directory").
std::string KvErrnoText(int Errno);
