#include "calc/CalcStoreFiles.h"

#include <strings.h>

#include <filesystem>

#include "platform/KvFolder.h"
#include "platform/KvJobExtensions.h"
#include "platform/KvPrivateFiles.h"

namespace {

constexpr std::string_view TemporaryPrefix = "store-";
constexpr std::string_view Suffix = ".tmp";

bool IsDigits(std::string_view Text) {
    return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<number>-<number>".
bool IsUnique(std::string_view Text) {
    const size_t Dash = Text.find('-');
    return Dash != std::string_view::npos && IsDigits(Text.substr(0, Dash)) &&
           IsDigits(Text.substr(Dash + 1));
}

bool EndsWithText(std::string_view Text, std::string_view End) {
    return Text.size() >= End.size() &&
           strncasecmp(Text.data() + Text.size() - End.size(), End.data(), End.size()) == 0;
}

bool EndsWith(std::string_view Text, std::string_view End) {
    return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

} // namespace

std::string KvOfficePrivateFolder(std::string_view TempFolder) {
    return std::string(TempFolder) + "/Office-" + std::to_string(KvCurrentUserId());
}

std::string KvStoreTemporaryPath(std::string_view TempFolder, std::string_view Unique) {
    return KvOfficePrivateFolder(TempFolder) + "/tmp/" + std::string(TemporaryPrefix) + std::string(Unique) +
           std::string(Suffix);
}

std::string KvStoreBesidePath(std::string_view Target, std::string_view Unique) {
    const std::filesystem::path Path(Target);
    return (Path.parent_path() /
            ("." + Path.filename().string() + "." + std::string(Unique) + std::string(Suffix)))
        .string();
}

bool KvIsStoreLeftover(std::string_view Name) {
    if (!EndsWith(Name, Suffix))
        return false;
    Name.remove_suffix(Suffix.size());
    if (Name.substr(0, TemporaryPrefix.size()) == TemporaryPrefix)
        return IsUnique(Name.substr(TemporaryPrefix.size()));
    // ".<workbook>.<unique>": only a workbook's name, as a job folder holds
    // other hidden files of its own.
    const size_t Dot = Name.rfind('.');
    if (Name.size() < 2 || Name.front() != '.' || Dot == std::string_view::npos ||
        !IsUnique(Name.substr(Dot + 1)))
        return false;
    const std::string_view Workbook = Name.substr(1, Dot - 1);
    return Workbook.size() > KvJobExt::Xls.size() &&
           (EndsWithText(Workbook, KvJobExt::Xls) || EndsWithText(Workbook, KvJobExt::Xlsx));
}

std::vector<std::string> KvRemoveStoreLeftovers(std::string_view TempFolder,
                                                const std::vector<std::string>& JobFolders,
                                                std::filesystem::file_time_type WrittenBefore) {
    std::vector<std::string> Removed;
    // Hidden copies in the job folders, the store's own files in the
    // office's folder.
    const auto Remove = [&](const std::string& Folder, bool Hidden) {
        for (const std::string& Name : KvListFolderFiles(Folder)) {
            if (!KvIsStoreLeftover(Name) || (Name.front() == '.') != Hidden)
                continue;
            std::error_code Error;
            const auto Written = std::filesystem::last_write_time(Folder + "/" + Name, Error);
            if (Error || Written >= WrittenBefore)
                continue;
            if (std::filesystem::remove(Folder + "/" + Name, Error))
                Removed.push_back(Folder + "/" + Name);
        }
    };
    for (const std::string& Folder : JobFolders)
        Remove(Folder, true);
    Remove(KvOfficePrivateFolder(TempFolder) + "/tmp", false);
    return Removed;
}
