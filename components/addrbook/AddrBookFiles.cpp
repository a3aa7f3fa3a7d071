#include "components/addrbook/AddrBookFiles.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "components/addrbook/AddrBookModel.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"

namespace {

// Replaces the book's file, or deletes it when the book has no entries:
// why that failed, empty when it did not. A book is the service's file that
// an administrator edits: its new version keeps the old one's group, mode
// and (written as root) owner.
std::string WriteBook(const std::string& FileName, const std::string& Bytes, int Count) {
    try {
        if (Count == 0)
            KvDeleteFile(FileName);
        else
            KvWriteFile(FileName, Bytes, KvWriteSync::File, KvFileOwner::Kept);
        return {};
    } catch (const KvError& Error) {
        return Error.what();
    }
}

} // namespace

TAddrBookFiles::TPending::const_iterator TAddrBookFiles::Find(std::string_view Name) const {
    return std::find_if(FPending.begin(), FPending.end(),
                        [Name](const auto& Kept) { return KvSameText(Kept.first, Name); });
}

void TAddrBookFiles::KeepShown() {
    if (FModel.Changed() && !FFileName.empty())
        SaveToList(FFileName);
}

void TAddrBookFiles::Load(const std::string& FileName, bool KeepEdits) {
    if (KeepEdits)
        KeepShown();
    if (const auto Kept = Find(FileName); Kept != FPending.end()) {
        FModel.Load(Kept->second);
    } else {
        std::optional<std::string> Bytes;
        try {
            Bytes = KvReadFile(FileName);
        } catch (const KvError&) {
            Bytes.reset(); // an unreadable book shows as an empty one
        }
        if (Bytes)
            FModel.Load(*Bytes);
        else
            FModel.Load(std::nullopt);
    }
    FFileName = FileName;
}

void TAddrBookFiles::SaveToList(const std::string& Name) {
    std::ostringstream Stream;
    int Count = 0;
    FModel.Save(Stream, Count);
    DropListEntry(Name);
    if (Count > 0)
        FPending.emplace_back(Name, Stream.str());
}

void TAddrBookFiles::DropListEntry(std::string_view Name) {
    if (const auto Kept = Find(Name); Kept != FPending.end())
        FPending.erase(Kept);
}

bool TAddrBookFiles::Save() {
    // A book that could not be read (saved in UTF-8 with a character
    // Windows-1252 lacks) is shown as far as it goes and left as it is.
    if (FFileName.empty() || !FModel.List().TextFault().empty())
        return true;
    std::ostringstream Stream;
    int Count = 0;
    const bool Made = FModel.Save(Stream, Count);
    FSavedCount = Count;
    FWriteError = Made ? WriteBook(FFileName, Stream.str(), Count) : std::string();
    if (!Made || !FWriteError.empty()) {
        FModel.MarkChanged();
        return false;
    }
    DropListEntry(FFileName);
    return true;
}

bool TAddrBookFiles::SaveList(std::vector<std::string>* Unwritten) {
    TPending Left;
    FWriteError.clear();
    for (auto& [Name, Bytes] : FPending) {
        const std::string Failure = WriteBook(Name, Bytes, Bytes.empty() ? 0 : 1);
        if (Failure.empty())
            continue;
        FWriteError = Failure;
        if (Unwritten)
            Unwritten->push_back(Name);
        Left.emplace_back(std::move(Name), std::move(Bytes));
    }
    FPending = std::move(Left);
    return FPending.empty();
}
