#pragma once
// The books of an address-book editor: the file of the book shown and the
// books kept in memory while the user looks at another one.
//
// A kept book is held exactly as it would be written to its file, under
// its file name (compared without regard to case); a book with no entries
// is never kept. Books are written to a temporary file in their folder
// that is renamed into place, so a reader (the engine looking a code up)
// sees the old book or the new one, never half of one, and the new file
// keeps the old one's group and mode (KvFileOwner::Kept); a book left
// without entries is deleted instead. A book that cannot be written stays kept (or
// changed), so the user's edits are not lost with the failure. The model
// belongs to the caller and outlives this object. One thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TAddrBookModel;

class TAddrBookFiles {
public:
    explicit TAddrBookFiles(TAddrBookModel& Model) : FModel(Model) {}

    // Shows the book of FileName: from its kept copy when there is one, else
    // from the file (missing or unreadable: an empty book). With KeepEdits
    // the changed book shown so far is kept first.
    void Load(const std::string& FileName, bool KeepEdits);
    // Keeps the shown book when it was changed (the first step of a Load
    // that keeps edits).
    void KeepShown();
    // Writes the shown book to its file; false when it could not be written
    // (the book then still counts as changed). True when no book is shown,
    // or the one shown could not be read (TLstAddr::TextFault), which is not
    // written over.
    bool Save();
    // Writes every kept book to its file; false when one could not be
    // written: that one stays kept and its file name goes to Unwritten.
    bool SaveList(std::vector<std::string>* Unwritten = nullptr);
    // Keeps the shown book under Name (a book without entries is not kept).
    void SaveToList(const std::string& Name);
    void DropListEntry(std::string_view Name);

    const std::string& FileName() const { return FFileName; }
    bool AnyKept() const { return !FPending.empty(); }
    bool IsKept(std::string_view Name) const { return Find(Name) != FPending.end(); }
    // The number of entries the last Save wrote.
    int SavedCount() const { return FSavedCount; }
    // Why the last Save, or a book of the last SaveList, could not be
    // written; empty when nothing failed.
    const std::string& WriteError() const { return FWriteError; }

private:
    using TPending = std::vector<std::pair<std::string, std::string>>;
    TPending::const_iterator Find(std::string_view Name) const;

    TAddrBookModel& FModel;
    TPending FPending;
    std::string FFileName;
    std::string FWriteError;
    int FSavedCount = 0;
};
