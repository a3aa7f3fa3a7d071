#pragma once
// The files a workbook store writes before it renames them into place, and
// their removal after a crash: each holds a whole copy of a report's data.
//
// A store writes into the office's private folder <TempFolder>/Office-<uid>
// ("tmp/store-<unique>.tmp"); when the target lies on another file system
// it copies that file beside the target first (".<name>.<unique>.tmp"),
// where earlier versions wrote every store. <unique> is two numbers joined
// by "-". Pure file-name rules and one removal pass: any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// <TempFolder>/Office-<uid> of the running account.
std::string KvOfficePrivateFolder(std::string_view TempFolder);
// The store's file in the office's private folder.
std::string KvStoreTemporaryPath(std::string_view TempFolder, std::string_view Unique);
// The hidden copy beside Target.
std::string KvStoreBesidePath(std::string_view Target, std::string_view Unique);
// A file name that one of the two forms gives.
bool KvIsStoreLeftover(std::string_view FileName);

// Removes what stores left: the hidden copies in JobFolders and the
// store's files in the office's private temporary folder of TempFolder,
// those last written before WrittenBefore (a store under way since then is
// left alone); the paths removed.
std::vector<std::string> KvRemoveStoreLeftovers(
    std::string_view TempFolder, const std::vector<std::string>& JobFolders,
    std::filesystem::file_time_type WrittenBefore = std::filesystem::file_time_type::max());
