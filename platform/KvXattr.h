#pragma once
// Extended attributes of files in the user namespace ("user.*").
//
// Document summaries live beside a file's bytes as its user attributes, so
// they travel with the file when it is renamed or copied by Korvel and any
// desktop can show them. Not every file system keeps them (tmpfs of older
// kernels, network shares, FAT): writing then fails with ENOTSUP, which the
// caller decides about. Nothing here throws.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/KvError.h"

// Sets attribute Name ("user.<something>") of Path to Value. A failure gives
// the errno (ENOTSUP: the file system keeps no user attributes; EINVAL: Name
// is not a user attribute; EPERM: Path is a symbolic link, whose target is
// never changed here, nor by the removal below).
KvSysResult KvSetUserAttribute(const std::string& Path, std::string_view Name, std::string_view Value);

// Removes attribute Name of Path. A failure gives the errno (ENODATA: it had
// none).
KvSysResult KvRemoveUserAttribute(const std::string& Path, std::string_view Name);

// The value of attribute Name of Path; nullopt when the file has none of
// that name or cannot be read.
std::optional<std::string> KvGetUserAttribute(const std::string& Path, std::string_view Name);

// Every user attribute of Path (name, value), in the order the file system
// lists them; empty when there are none or they cannot be read.
std::vector<std::pair<std::string, std::string>> KvUserAttributes(const std::string& Path);

// Gives Target the user attributes of Source, so a copy or a rewritten file
// keeps them. Best effort: attributes that cannot be set are left out.
void KvCopyUserAttributes(const std::string& Source, const std::string& Target);
