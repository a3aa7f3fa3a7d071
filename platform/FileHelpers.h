#pragma once
// File and system helpers with one fixed behaviour for every program.
//
// Files and folders that the service creates are used by the monitor and the
// interactive program under other accounts of the service's group: files are
// created 0660 and folders 02770 (set-group), never world-writable. None of
// these functions throws; each reports failure through its result. They are
// the fixed forms the settings and engine ask for; KvFile.h and KvFolder.h
// do the work.

#include <string>

// Linux has no short (8.3) path form: the path comes back unchanged.
std::string ShortPathName(const std::string& Path);

// "<name> v<version>" from the version marker compiled into a program file;
// "Korvel v???" when the file has none (or does not exist).
std::string FileVersionText(const std::string& Path);

// Operating-system name and release, then " - " and the file-system name of
// the current folder ("Linux 6.1.0 - ext4"); "??" parts where unknown.
std::string OsVersionText();

// Opens or creates Path group-shared and closes it; with Replace an existing
// file is emptied. False when the file cannot be opened or created.
bool CreateSharedFile(const std::string& Path, bool Replace);

// Creates the last component of Path group-shared; no report either way.
void CreateSharedFolder(const std::string& Path);

// Path exists and is a regular file.
bool IsPlainFile(const std::string& Path);

// 0 when a file can be created and deleted in Folder, 1 otherwise.
int CheckFolderWrite(const std::string& Folder);
