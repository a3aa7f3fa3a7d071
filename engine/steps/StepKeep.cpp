#include "engine/steps/StepKeep.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "engine/StepRegistry.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "platform/KvError.h"
#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvPrivateFiles.h"
#include "platform/KvSyslog.h"
#include "jobs/JobFiles.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"

// ---- TListKeep

TListKeep::TListKeep(std::string Folder, std::string DocName, std::string Prefix)
    : FFolder(std::move(Folder)), FDocName(std::move(DocName)), FPrefix(std::move(Prefix)) {
    Scan();
}

void TListKeep::Scan() {
    for (const std::string& Name : KvListFolderFiles(FFolder)) {
        if (!KvStartsText(Name, FDocName))
            continue;
        const std::string Base = KvChangeExtension(Name, "");
        const int Generation = Base == FDocName ? 0 : ParseGeneration(Base);
        if (Generation < 0 || Generation >= KeepNoGeneration)
            continue;
        FItems.push_back({Name, Name, Generation});
    }
}

int TListKeep::ParseGeneration(std::string_view Name) const {
    const size_t DocLength = FDocName.size();
    if (Name.size() < DocLength)
        return KeepNoGeneration;
    // Walk back over the trailing digits, never into the document name.
    size_t P = Name.size();
    while (P > DocLength && Name[P - 1] >= '0' && Name[P - 1] <= '9')
        --P;
    const std::string_view Head = Name.substr(0, P);
    const std::string_view Tail = Name.substr(P);
    if (Tail.empty() || Tail.size() > 6)
        return KeepNoGeneration;
    int Generation = 0;
    std::from_chars(Tail.data(), Tail.data() + Tail.size(), Generation);
    if (Generation > KeepNoGeneration - 1)
        return KeepNoGeneration;
    if (Head != FDocName && Head != FDocName + FPrefix)
        return KeepNoGeneration;
    return Generation;
}

void TListKeep::Plan(bool RenameLatest, int Generations) {
    FNewName = FDocName;
    if (FItems.empty())
        return;
    if (RenameLatest)
        PlanRenameLatest(Generations);
    else
        PlanShift(Generations);
}

void TListKeep::PlanRenameLatest(int Generations) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TKeepEntry& A, const TKeepEntry& B) { return A.Generation < B.Generation; });
    int Highest = FItems.back().Generation;
    if (Highest >= Generations) {
        for (TKeepEntry& Item : FItems) {
            if (Item.Generation >= Generations)
                Item.NewName = KeepDeleteMark;
        }
        Highest = Generations - 1;
    }
    FNewName = FDocName + FPrefix + std::to_string(Highest + 1);
}

void TListKeep::PlanShift(int Generations) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TKeepEntry& A, const TKeepEntry& B) { return A.Generation > B.Generation; });
    // Only the run of generations below the first gap moves up: the name
    // above it is free, and generations beyond the gap stay where they are.
    int Top = FItems.front().Generation;
    for (size_t I = 1; I < FItems.size(); ++I) {
        if (FItems[I - 1].Generation - FItems[I].Generation > 1) {
            Top = FItems[I].Generation;
            break;
        }
    }
    Top = std::min(Top, Generations);
    for (TKeepEntry& Item : FItems) {
        if (Item.Generation > Top)
            continue;
        if (Item.Generation < Generations)
            Item.NewName =
                FDocName + FPrefix + std::to_string(Item.Generation + 1) + KvExtensionOf(Item.OldName);
        else
            Item.NewName = KeepDeleteMark;
    }
    FNewName = FDocName;
}

std::string TListKeep::OldName(size_t Index) const {
    return Index < FItems.size() ? FItems[Index].OldName : std::string();
}

std::string TListKeep::NewName(size_t Index) const {
    return Index < FItems.size() ? FItems[Index].NewName : std::string();
}

// ---- TStepKeep

TStepKeep::TStepKeep(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {
    FSetJobErrors({ErrTypeSave, ErrKeepUnexpected, TextKeepErrorReport});
}

std::string TStepKeep::AddWinError(std::string_view Text, int Error) {
    return fmt::format("{} \r\n({}) - {}", Text, Error, KvTrim(KvErrnoText(Error)));
}

size_t TStepKeep::SplitRoot(const std::string& Path) { return !Path.empty() && Path[0] == '/' ? 1 : 0; }

namespace {

// The keep step's error Code for Text and the system error Errno.
[[noreturn]] void Fail(int Code, const std::string& Text, int Errno) {
    throw KvError(Code, TStepKeep::AddWinError(Text, Errno), {}, Errno);
}

// Gives what has the name Folder/Name (a file, or a link or pipe put there)
// the first numbered name that is free (Name's stem, Separator, a number,
// its extension) and returns that name. The rename never replaces: a name
// another writer takes meanwhile is passed over.
std::string NumberOlderFile(const std::string& Folder, const std::string& Name,
                            const std::string& Separator) {
    const std::string Old = Folder + "/" + Name;
    const std::string Stem = KvStemOf(Name) + Separator;
    const std::string Ext = KvExtensionOf(Name);
    for (int Number = 1; Number < KeepNoGeneration * 100; ++Number) {
        const std::string New = Stem + std::to_string(Number) + Ext;
        if (KvEntryOf(Folder + "/" + New).Kind != KvEntry::TKind::Missing)
            continue;
        try {
            KvMoveFileAnywhere(Old, Folder + "/" + New, false);
            return New;
        } catch (const KvError& E) {
            if (E.Errno() != EEXIST)
                Fail(ErrKeepRenameFile, TextKeepRenameFile + Old, E.Errno());
        }
    }
    Fail(ErrKeepRenameFile, TextKeepRenameFile + Old, EEXIST);
}

} // namespace

void TStepKeep::CreateFolders(const std::string& Folder, const std::string& Root) {
    if (SplitRoot(Folder) == 0 || !KvFolderExists(Root))
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, ENOENT);
    try {
        KvCreateFolders(KvWithoutFinalSeparator(Folder));
    } catch (const KvError& E) {
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, E.Errno());
    }
}

void TStepKeep::CheckFolder(const std::string& Folder) {
    if (SplitRoot(Folder) == 0 || !KvFolderExists(Folder))
        Fail(ErrKeepFolderNotWritable, TextKeepFolderNotWritable + Folder, ENOENT);
    // A probe name of its own per call: several programs may check one folder.
    static std::atomic<unsigned> Counter{0};
    const std::string Probe = fmt::format("{}/xxx{:x}{}.tmp", Folder, std::random_device{}(), Counter++);
    try {
        KvCreateSharedFile(Probe, true);
        KvDeleteFile(Probe);
    } catch (const KvError& E) {
        Fail(ErrKeepFolderNotWritable, TextKeepFolderNotWritable + Folder, E.Errno());
    }
}

TKeepResult TStepKeep::KeepJob(const TKeepRequest& Job) {
    if (Job.StoreType == 0)
        throw KvError(ErrKeepUnexpected, TextKeepUnexpected);
    const std::string Folder = KvWithoutFinalSeparator(Job.Main, KvAnySeparator);
    // A store folder is resolved from tags and settings; one that climbs out
    // with ".." or leaves the allowed folder it was resolved in is never used.
    if (KvHasParentLevel(Folder))
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, EINVAL);
    if (Job.Root.empty() || (Folder != Job.Root && !KvIsBelow(Folder, Job.Root)))
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, EPERM);
    const bool AlwaysCreate =
        Job.StoreType == DEST_KEEP || Job.StoreType == DEST_SET || Job.StoreType == DEST_MERGE;
    if (AlwaysCreate || Job.CreateFolders)
        CreateFolders(Folder, Job.Root);
    CheckFolder(Folder);

    std::string NewName;
    const std::string DocName = Job.DocName.empty() ? std::string() : KvBareName(Job.DocName);
    if (!DocName.empty()) {
        TListKeep List(Folder, DocName, KvBareName(Job.GenPrefix));
        const bool IsSet = Job.StoreType == DEST_SET || Job.StoreType == DEST_MERGE;
        List.Plan(IsSet ? true : Job.RenameLatest, IsSet ? KeepSetGenerations : Job.Generations);
        for (size_t I = 0; I < List.Count(); ++I) {
            if (List.NewName(I) == List.OldName(I))
                continue;
            Tick();
            const std::string Old = Folder + "/" + List.OldName(I);
            const bool Delete = List.NewName(I) == KeepDeleteMark;
            try {
                if (Delete)
                    KvDeleteFile(Old);
                else
                    KvMoveFile(Old, Folder + "/" + List.NewName(I));
            } catch (const KvError& E) {
                if (Delete)
                    Fail(ErrKeepDeleteFile, TextKeepDeleteFile + Old, E.Errno());
                Fail(ErrKeepRenameFile, TextKeepRenameFile + Old, E.Errno());
            }
        }
        NewName = List.NewName();
    }

    TKeepResult Result;
    const std::string Separator = Job.GenPrefix.empty() ? KeepSetAsideSeparator : KvBareName(Job.GenPrefix);
    for (const std::string& File : Job.Files) {
        const std::string Name = NewName.empty() ? KvFileNameOf(File) : NewName + KvExtensionOf(File);
        const std::string Target = Folder + "/" + Name;
        if (Job.PropSet && !Job.AlsoAttach) {
            WriteDocSummary(File, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
            if (KvExtensionOf(File) == TJobFiles::ExtZip)
                WriteDocSummary(TJobFiles(File).Pdf(), Job.Title, Job.Subject, Job.Author, Job.Keywords,
                                Target);
        }
        // Only this job's own earlier copy is replaced; a file that stands
        // there otherwise is kept, numbered, also when it appears meanwhile.
        const bool Own =
            std::find(Job.KeptBefore.begin(), Job.KeptBefore.end(), Name) != Job.KeptBefore.end();
        for (int Attempt = 0;; ++Attempt) {
            if (!Own && KvEntryOf(Target).Kind != KvEntry::TKind::Missing) {
                Tick();
                Result.SetAside.push_back(
                    fmt::format(TextKeepSetAside, Folder, Name, NumberOlderFile(Folder, Name, Separator)));
            }
            try {
                KvCopyJobFile(File, Target, Own);
                break;
            } catch (const KvRefusedFile&) {
                throw; // the job fails with what lies in the file's place
            } catch (const KvError& E) {
                // A document name (from the host, a tag, the script) can be
                // longer than a file name may be: the text says so, where
                // the system's own would leave the reader to guess.
                if (E.Errno() == ENAMETOOLONG)
                    Fail(ErrKeepCopyFile,
                         fmt::format(
                             "{}{}: its name is {} bytes long, longer than the file system of the folder "
                             "takes (255 bytes on most); a shorter document name is needed.",
                             TextKeepCopyFile, Target, Name.size()),
                         E.Errno());
                if (E.Errno() != EEXIST || Attempt == 2)
                    Fail(ErrKeepCopyFile, TextKeepCopyFile + Target, E.Errno());
            }
        }
        if (Job.PropSet && Job.AlsoAttach)
            WriteDocSummary(Target, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
        Result.Stored.push_back(Name);
    }
    return Result;
}

TKeepRequest KeepRequestOf(const TJdescWrite& Job) {
    TKeepRequest R;
    R.StoreType = Job.StoreType;
    R.Main = Job.StoreMain;
    R.Root = TStorePlaces::Of(Job.Context()).RootOf(Job.StoreType, Job.StoreMain);
    R.CreateFolders = Job.CreateFolders;
    R.RenameLatest = Job.RenameLatest;
    R.Generations = Job.Generations;
    R.GenPrefix = Job.GenPrefix;
    R.DocName = Job.DocName;
    R.PropSet = Job.PropSet;
    R.AlsoAttach = Job.Mail.AlsoAttach;
    R.Title = Job.DocTitle;
    R.Subject = Job.DocSubject;
    R.Author = Job.DocAuthor;
    R.Keywords = Job.DocKeywords;
    TStringList Files;
    Job.ListAttachments(Files, Job.ConPath);
    R.Files.assign(Files.begin(), Files.end());
    return R;
}

bool TStepKeep::ProcessJob(const std::string& ConPath) {
    bool Taken = false;
    const auto Job = DescribeJob<TJdescKeep>(ConPath, Taken);
    if (!Job)
        return Taken;
    KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecKeep, 0);
    const TJobEnd End = RunJob(*Job, [this, &Job] {
        // A store folder the description refused is never used.
        if (Job->ErrorCode != 0)
            throw KvError(Job->ErrorCode, Job->ErrorText);
        TKeepRequest Request = KeepRequestOf(*Job);
        Request.KeptBefore.assign(Job->KeptBefore.begin(), Job->KeptBefore.end());
        const TKeepResult Kept = KeepJob(Request);
        for (const std::string& Line : Kept.SetAside)
            AppendJobLog(Job->ConPath, Line);
        Job->SetStoredFiles(TStringList(Kept.Stored.begin(), Kept.Stored.end()), Job->StoreMain);
        Tick();
        Job->WriteKeepResults();
    });
    if (End == TJobEnd::Waits)
        return false;
    ForgetSpaceWait(ConPath);
    if (End == TJobEnd::Done)
        FinishJob(*Job);
    return true;
}

TStepBase::TJobEnd TStepKeep::JobEndOf(TJdescWrite& Job, const KvError& Error) {
    // The disk that can be full is the store folder's, or the allowed
    // folder's it is made in.
    const TKeepRequest Request = KeepRequestOf(Job);
    const std::string Store = KvWithoutFinalSeparator(Request.Main, KvAnySeparator);
    const std::string Folder = KvFolderExists(Store) ? Store : Request.Root;
    if (!IsDiskFull(Error, Folder))
        return TJobEnd::Failed;
    constexpr int64_t Margin = 1024 * 1024;
    int64_t Need = Margin;
    for (const std::string& File : Request.Files)
        Need += std::max<int64_t>(0, KvFileSize(File));
    Need = std::max(Need, SpaceWanted(Job.ConPath));
    if (const auto Ends = SpaceWaitEnds(Job.ConPath, Folder, Need)) {
        ForgetSpaceWait(Job.ConPath);
        Job.ErrorCode = Error.Code();
        Job.ErrorText = Error.Text() + " " + *Ends;
        return TJobEnd::Failed;
    }
    if (!SpaceWaited(Job.ConPath)) {
        const std::string Text =
            fmt::format("The disk is full: the job waits for free disk space to store its files in {} ({}).",
                        Folder, Error.what());
        AppendJobLog(Job.ConPath, Text);
        KvSyslogWrite(KvLogLevel::Warning, Job.JobName + ": " + Text);
    }
    HoldForSpace(Job.ConPath, Folder, Need);
    return TJobEnd::Waits;
}

namespace {
const KvStepRegistration KeepRegistration(StepIdKeep, [](const std::string& Base) {
    return std::make_unique<TStepKeep>(Base, StepIdKeep);
});
} // namespace
