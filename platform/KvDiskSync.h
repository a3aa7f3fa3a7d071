#pragma once
// Forcing received data onto the disk before a sender is told it is safe.
//
// A file written through a buffered stream is first flushed by its writer;
// KvSyncFile then makes its bytes durable, and KvSyncFolder makes the
// folder entry of a newly created file durable, so that neither the data
// nor the file's name is lost to a crash after the acknowledgement.

#include <string>

// Forces the written bytes of Path to the disk. Throws KvError.
void KvSyncFile(const std::string& Path);
// Forces the entries of Folder (new and renamed files) to the disk. Throws KvError.
void KvSyncFolder(const std::string& Folder);
