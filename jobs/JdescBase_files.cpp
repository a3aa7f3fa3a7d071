// The job's files: listing, moving, renaming and deleting them by extension.

#include "jobs/JdescBase.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/UserAttachment.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeLater.h"
#include "platform/KvMemoryFiles.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// Adds Path to a list kept in name order, once.
void AddSorted(TStringList& List, std::string Path) {
    const auto It = std::lower_bound(List.begin(), List.end(), Path);
    if (It == List.end() || *It != Path)
        List.insert(It, std::move(Path));
}

} // namespace

int64_t TJdescBase::GetFileSize(const std::string& Path) { return KvFileSize(Path); }

TJdescBase::TFileCensus::TFileCensus(TJdescBase& Job) : FJob(Job) {
    if (!FJob.FCensus)
        FJob.FCensus = &FKnown;
}

TJdescBase::TFileCensus::~TFileCensus() {
    if (FJob.FCensus == &FKnown)
        FJob.FCensus = nullptr;
}

bool TJdescBase::JobFileExists(const std::string& Path) const {
    if (!FCensus)
        return KvFileExists(Path);
    const auto [It, New] = FCensus->try_emplace(Path);
    if (New) {
        const KvFileStamp Stamp = KvFileStampOf(Path);
        It->second = TKnownFile{Stamp.Exists, Stamp.Exists ? Stamp.Size : -1};
    }
    return It->second.Exists;
}

int64_t TJdescBase::JobFileSize(const std::string& Path) const {
    if (FCensus)
        if (const auto It = FCensus->find(Path); It != FCensus->end()) {
            if (!It->second.Exists)
                return 0;
            if (It->second.Size >= 0)
                return It->second.Size;
        }
    return KvFileSize(Path);
}

void TJdescBase::NoteJobFile(const std::string& Path, std::optional<bool> Exists) {
    if (FOutputs)
        FOutputs->Work.erase(Path);
    if (!FCensus)
        return;
    if (Exists)
        (*FCensus)[Path] = TKnownFile{*Exists, -1};
    else
        FCensus->erase(Path);
}

bool TJdescBase::DeleteJobFile(const std::string& Path, bool Seen) {
    if (FCensus) {
        const auto It = FCensus->find(Path);
        if (It != FCensus->end() && !It->second.Exists)
            return true;
        Seen = Seen || It != FCensus->end();
    }
    const KvSysResult Deleted = KvFreeLater::Unlink(Path, Seen);
    const bool Gone = Deleted.Ok() || Deleted.Errno() == ENOENT;
    NoteJobFile(Path, Gone ? std::optional<bool>(false) : std::nullopt);
    return Gone;
}

void TJdescBase::KnowOutputs() { FOutputs = TKnownOutputs{ConPath, {}, {}}; }

void TJdescBase::NoteOutputMade(const std::string& Path) {
    if (!FOutputs)
        return;
    FOutputs->Made.insert(Path);
    FOutputs->Work.erase(Path);
}

void TJdescBase::NoteWorkFile(const std::string& Path, bool There) {
    if (FOutputs && TJobFiles(Path).Control() == FOutputs->ConPath)
        FOutputs->Work[Path] = There;
}

bool TJdescBase::OutputAbsent(std::string_view Path, const std::string& Candidate) const {
    if (!FOutputs || TJobFiles(Path).Control() != FOutputs->ConPath || FOutputs->Made.contains(Candidate))
        return false;
    // An output extension an administrator gave one of the names the job's
    // receiver writes is looked at: those files are there from the start.
    const std::string Ext = KvExtensionOf(Candidate);
    return !TJobFiles::IsOwnExtension(Ext) && !KvSameText(Ext, TJobFiles::ExtRcv);
}

bool TJdescBase::OutputKnownAbsent(const std::string& Path) const { return OutputAbsent(Path, Path); }

bool TJdescBase::ListWorkFiles(TStringList& List, std::string_view Path) const {
    List.clear();
    // What the conversion knows of a work file is taken without a look.
    const auto* Known =
        FOutputs && TJobFiles(Path).Control() == FOutputs->ConPath ? &FOutputs->Work : nullptr;
    const auto There = [this, Known](const std::string& File) {
        if (Known)
            if (const auto It = Known->find(File); It != Known->end())
                return It->second;
        return JobFileExists(File);
    };
    // The settings in force are held for the whole walk: a reread of the
    // settings replaces them meanwhile, and a list of theirs walked without
    // a hold would be freed under the walk.
    const auto Settings = FContext.JdescUnit().Settings();
    for (const auto& Ext : Settings->WorkExtensions) {
        std::string Candidate = KvChangeExtension(Path, Ext);
        if (There(Candidate))
            List.push_back(std::move(Candidate));
    }
    return !List.empty();
}

bool TJdescBase::ListOutputFiles(TStringList& List, std::string_view Path) const {
    List.clear();
    const auto Settings = FContext.JdescUnit().Settings();
    TStringList Extensions = Settings->OutputExtensions;
    // Extra extensions come from the job's own settings; the job's control
    // and stream files are never outputs, whatever ATTACHEXT names.
    for (const auto& Item : ParseCommaList(AttachExt)) {
        const std::string_view Ext = KvTrim(Item);
        if (!Ext.empty() && !TJobFiles::IsOwnExtension(Ext))
            Extensions.emplace_back(Ext);
    }
    for (const auto& Ext : Extensions) {
        std::string Candidate = KvChangeExtension(Path, Ext);
        if (!OutputAbsent(Path, Candidate) && JobFileExists(Candidate))
            AddSorted(List, std::move(Candidate));
    }
    return !List.empty();
}

bool TJdescBase::ListStreamFiles(TStringList& List, std::string_view Path) const {
    // The stream sorts before its text: the list is in name order. A stream
    // the conversion holds in memory counts as there.
    List.clear();
    const TJobFiles Files(Path);
    for (std::string Candidate : {Files.Stream(), Files.StreamText()}) {
        if (KvMemoryFiles::Exists(Candidate) || JobFileExists(Candidate))
            List.push_back(std::move(Candidate));
    }
    return !List.empty();
}

bool TJdescBase::ListAttachments(TStringList& List, std::string_view Path) const {
    TStringList All;
    ListOutputFiles(All, Path);
    // A FIFO or device in the document's place is listed: whoever reads it
    // refuses it and fails the job, where leaving it out would let a mail
    // go, or a job be kept, without its document. Looked at only where no
    // document is there, which is rare.
    if (CreatePdf) {
        std::string Pdf = TJobFiles(Path).Pdf();
        if (std::find(All.begin(), All.end(), Pdf) == All.end() && !OutputKnownAbsent(Pdf) &&
            KvEntryKindOf(Pdf) != KvEntryKind::None)
            AddSorted(All, std::move(Pdf));
    }
    List.clear();
    for (auto& File : All) {
        const std::string Ext = KvExtensionOf(File);
        if (Ext == TJobFiles::ExtPdf) {
            if (CreatePdf)
                List.push_back(std::move(File));
            continue;
        }
        if (SpecialQueue)
            continue;
        // A ZIP archive carries every output: it is sent alone.
        if (Ext == TJobFiles::ExtZip) {
            List.assign(1, std::move(File));
            break;
        }
        List.push_back(std::move(File));
    }
    return !List.empty();
}

void TJdescBase::ListMailDocuments(TStringList& List, std::string_view Path) const {
    ListAttachments(List, Path);
    for (const std::string& File : List)
        KvCheckJobFile(File);
    // The documents its conversion made for the mail are all there: a job
    // held, resumed, sent again or moved by hand whose document went is not
    // mailed as if it were whole.
    const std::string Folder = KvFolderOf(Path);
    for (const std::string& Name : KvSplitLines(OutputFiles)) {
        if (!KvIsBareName(Name) || std::any_of(List.begin(), List.end(), [&](const std::string& File) {
                return KvFileNameOf(File) == Name;
            }))
            continue;
        const std::string Document = Folder + "/" + Name;
        if (KvEntryKindOf(Document) == KvEntryKind::None)
            throw KvError(ErrDocumentMissing, Name + std::string(TextDocumentMissing), Document);
        KvCheckJobFile(Document);
    }
}

bool TJdescBase::ListFolderFiles(TStringList& List, std::string_view Folder) {
    const std::string Base = KvWithoutFinalSeparator(Folder);
    for (const auto& Name : KvListFolderFiles(Base))
        if (KvExtensionOf(Name) != TJobFiles::ExtSet)
            List.push_back(Base + "/" + Name);
    return !List.empty();
}

KvSysResult TJdescBase::RenameOutputFiles(TStringList& List, std::string_view NewBase,
                                          bool BlanksToUnderscore) {
    std::string Base(NewBase);
    if (BlanksToUnderscore)
        std::replace(Base.begin(), Base.end(), ' ', '_');
    // A new base name must stay a bare name in the job's own folder; it is
    // a text, and the file system has its names in UTF-8.
    if (!KvIsBareName(Base))
        return KvSysResult::Failed(EINVAL);
    Base = KvFsName(Base);
    KvSysResult Result;
    for (auto& Entry : List) {
        const std::string Target = KvWithFileName(Entry, Base + KvExtensionOf(Entry));
        if (Target == Entry)
            continue;
        try {
            KvMoveFile(Entry, Target);
            Entry = Target;
        } catch (const KvError& E) {
            Result = KvSysResult::Failed(E.Errno());
        }
    }
    return Result;
}

KvSysResult TJdescBase::MoveFileList(TStringList& List, std::string_view Folder) {
    const std::string Base = KvWithoutFinalSeparator(Folder);
    for (auto& Entry : List) {
        const std::string Target = Base + "/" + KvFileNameOf(Entry);
        try {
            KvMoveFile(Entry, Target);
        } catch (const KvError& E) {
            return KvSysResult::Failed(E.Errno());
        }
        Entry = Target;
    }
    return {};
}

KvSysResult TJdescBase::MoveToFolder(std::string_view Folder) {
    const auto Move = [this, Folder](TStringList& Files) {
        const TStringList Sources = Files;
        const KvSysResult Moved = MoveFileList(Files, Folder);
        if (!Moved.Ok() && FCensus)
            FCensus->clear(); // some moved, some not: looked at afresh
        else if (Moved.Ok())
            for (size_t I = 0; I < Files.size(); ++I) {
                NoteJobFile(Sources[I], false);
                NoteJobFile(Files[I], true);
            }
        return Moved;
    };
    // A move that would not take the control file along moves nothing: the
    // job's files would lie in one folder and its control file in another
    // (or a bare one be written where the job seems to be).
    TStringList Work;
    ListWorkFiles(Work, ConPath);
    if (std::find(Work.begin(), Work.end(), ConPath) == Work.end())
        return KvSysResult::Failed(ENOENT);
    TStringList Files;
    KvSysResult Moved;
    if (ListOutputFiles(Files, ConPath))
        Moved = Move(Files);
    // The control file is last in the work list: it moves after every other
    // file, so a step that sees it in the new folder finds the whole job.
    if (Moved.Ok() && ListWorkFiles(Files, ConPath))
        Moved = Move(Files);
    if (Moved.Ok())
        ConPath = KvWithoutFinalSeparator(Folder) + "/" + KvFileNameOf(ConPath);
    ForgetOutputs();
    return Moved;
}

bool TJdescBase::MoveToNextQueue(std::string_view Folder) {
    const KvSysResult Moved = MoveToFolder(Folder);
    if (Moved.Ok())
        return true;
    // One job's files are that job's failure, never the engine's: the job
    // carries the reason, its step decides where it stays.
    const std::string Text =
        fmt::format("Cannot move job {} to {}: {}", JobName, Folder, KvErrnoText(Moved.Errno()));
    if (ErrorCode == 0) {
        ErrorCode = ErrControlNotMoved;
        ErrorText = Text;
    }
    KvSyslogWrite(KvLogLevel::Error, Text);
    return false;
}

void TJdescBase::DeleteStreamFiles() {
    const TJobFiles Files(ConPath);
    for (const std::string& File : {Files.Stream(), Files.StreamText()}) {
        if (KvMemoryFiles::Drop(File))
            continue;
        if (StreamOnlyInMemory)
            NoteJobFile(File, false);
        else
            DeleteJobFile(File);
    }
}

bool TJdescBase::DeleteOutputFiles() {
    TStringList Files;
    ListOutputFiles(Files, ConPath);
    bool AllGone = true;
    // Each was just seen by the listing.
    for (const auto& File : Files)
        AllGone = DeleteJobFile(File, true) && AllGone;
    return AllGone;
}

void TJdescBase::DeleteWorkFiles() {
    TStringList Files;
    ListWorkFiles(Files, ConPath);
    for (const auto& File : Files)
        DeleteJobFile(File);
}
