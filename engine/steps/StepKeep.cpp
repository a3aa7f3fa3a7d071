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
#include "platform/FileHelpers.h"
#include "platform/KvFileOps.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"

namespace {

std::string NameWithoutExtension(const std::string& Name) {
    const size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

std::string ExtensionOf(const std::string& Name) {
    const size_t Slash = Name.rfind('/');
    const size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return {};
    return Name.substr(Dot);
}

std::string FileNameOf(const std::string& Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

bool StartsWithText(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && KvSameText(Text.substr(0, Prefix.size()), Prefix);
}

}  // namespace

// ---- TListKeep

TListKeep::TListKeep(std::string Folder, std::string DocName, std::string Prefix)
    : FFolder(std::move(Folder)), FDocName(std::move(DocName)), FPrefix(std::move(Prefix)) {
    Scan();
}

void TListKeep::Scan() {
    for (const std::string& Name : KvListFolderFiles(FFolder)) {
        if (!StartsWithText(Name, FDocName))
            continue;
        const std::string Base = NameWithoutExtension(Name);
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
            Item.NewName = FDocName + FPrefix + std::to_string(Item.Generation + 1) +
                           ExtensionOf(Item.OldName);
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

TStepKeep::TStepKeep(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {}

std::string TStepKeep::AddWinError(std::string_view Text, int Error) {
    return fmt::format("{} \r\n({}) - {}", Text, Error, KvTrim(KvErrnoText(Error)));
}

int TStepKeep::SplitRoot(const std::string& Path, size_t& RootLength) {
    RootLength = 0;
    if (Path.empty() || Path[0] != '/')
        return ENOENT;
    RootLength = 1;
    return 0;
}

int TStepKeep::CreateFolders(const std::string& Folder) {
    size_t RootLength = 0;
    if (const int Error = SplitRoot(Folder, RootLength); Error != 0)
        return Error;
    std::string Path = Folder;
    while (Path.size() > RootLength && Path.back() == '/')
        Path.pop_back();
    // Find the highest level that exists, remembering the missing ones.
    std::vector<std::string> Missing;
    std::string Level = Path;
    while (Level.size() > RootLength && !KvIsFolder(Level)) {
        if (KvCreateFolder(Level) == 0)
            break;
        Missing.push_back(Level);
        const size_t Slash = Level.rfind('/');
        Level = Slash == std::string::npos || Slash < RootLength ? std::string()
                                                                 : Level.substr(0, Slash);
    }
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
        const int Error = KvCreateFolder(*It);
        if (Error != 0 && !(Error == EEXIST && KvIsFolder(*It)))
            return Error;
    }
    return 0;
}

int TStepKeep::CheckFolder(const std::string& Folder) {
    size_t RootLength = 0;
    if (const int Error = SplitRoot(Folder, RootLength); Error != 0)
        return Error;
    if (!KvIsFolder(Folder))
        return ENOENT;
    // A probe name of its own per call: several programs may check one folder.
    static std::atomic<unsigned> Counter{0};
    const std::string Probe = fmt::format("{}/xxx{:x}{}.tmp", Folder,
                                          std::random_device{}(), Counter++);
    errno = 0;
    if (!CreateSharedFile(Probe, true))
        return errno != 0 ? errno : EACCES;
    const int Error = KvDeleteFile(Probe);
    return Error == ENOENT ? 0 : Error;
}

bool TStepKeep::KeepJob(const TKeepRequest& Job, std::vector<std::string>& Stored) {
    Stored.clear();
    if (Job.StoreType == 0) {
        SetError(ErrKeepUnexpected, TextKeepUnexpected);
        return false;
    }
    std::string Folder = Job.Main;
    while (Folder.size() > 1 && (Folder.back() == '/' || Folder.back() == '\\'))
        Folder.pop_back();
    // A store folder is resolved from tags and settings; one that climbs out
    // with ".." or is not absolute is never used.
    if (KvHasParentLevel(Folder)) {
        SetError(ErrKeepCreateFolder, AddWinError(TextKeepCreateFolder + Folder, EINVAL));
        return false;
    }
    const bool AlwaysCreate = Job.StoreType == DEST_KEEP || Job.StoreType == DEST_SET ||
                              Job.StoreType == DEST_MERGE;
    if (!Folder.empty() && (AlwaysCreate || Job.CreateFolders)) {
        if (const int Error = CreateFolders(Folder); Error != 0) {
            SetError(ErrKeepCreateFolder, AddWinError(TextKeepCreateFolder + Folder, Error));
            return false;
        }
    }
    if (const int Error = CheckFolder(Folder); Error != 0) {
        SetError(ErrKeepFolderNotWritable, AddWinError(TextKeepFolderNotWritable + Folder, Error));
        return false;
    }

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
            if (List.NewName(I) == KeepDeleteMark) {
                if (const int Error = KvDeleteFile(Old); Error != 0) {
                    SetError(ErrKeepDeleteFile, AddWinError(TextKeepDeleteFile + Old, Error));
                    return false;
                }
            } else if (const int Error = KvMoveFile(Old, Folder + "/" + List.NewName(I)); Error != 0) {
                SetError(ErrKeepRenameFile, AddWinError(TextKeepRenameFile + Old, Error));
                return false;
            }
        }
        NewName = List.NewName();
    }

    std::vector<std::string> Targets;
    for (const std::string& File : Job.Files) {
        const std::string Target =
            Folder + "/" + (NewName.empty() ? FileNameOf(File) : NewName + ExtensionOf(File));
        if (Job.PropSet && !Job.AlsoAttach) {
            WriteDocSummary(File, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
            if (ExtensionOf(File) == ".zip")
                WriteDocSummary(NameWithoutExtension(File) + ".pdf", Job.Title, Job.Subject,
                                Job.Author, Job.Keywords, Target);
        }
        if (const int Error = KvCopyFile(File, Target); Error != 0) {
            SetError(ErrKeepCopyFile, AddWinError(TextKeepCopyFile + Target, Error));
            return false;
        }
        if (Job.PropSet && Job.AlsoAttach)
            WriteDocSummary(Target, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
        Targets.push_back(Target);
    }
    for (const std::string& Target : Targets)
        Stored.push_back(FileNameOf(Target));
    return true;
}

TKeepRequest KeepRequestOf(const TJdescWrite& Job) {
    TKeepRequest R;
    R.StoreType = Job.StoreType;
    R.Main = Job.StoreMain;
    R.CreateFolders = Job.CreateFolders;
    R.RenameLatest = Job.RenameLatest;
    R.Generations = Job.Generations;
    R.GenPrefix = Job.GenPrefix;
    R.DocName = Job.DocName;
    R.PropSet = Job.PropSet;
    R.AlsoAttach = Job.AlsoAttach;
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
    std::unique_ptr<TJdescKeep> Job;
    try {
        Job = std::make_unique<TJdescKeep>(*Context(), ConPath);
    } catch (const std::exception& Ex) {
        // A control file that cannot even be described fails alone.
        TJdescWrite Bare(*Context(), ConPath);
        Bare.ErrorType = ErrTypeSave;
        Bare.AfterConstruction();
        if (!Bare.Locked)
            return false;
        SetError(ErrKeepUnexpected, Ex.what());
        FinishJob(Bare, false);
        return true;
    }
    if (!Job->Locked)
        return false;
    KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecKeep, 0);
    // A store folder the description refused is never used.
    bool Ok = Job->ErrorCode == 0;
    if (Ok) {
        try {
            std::vector<std::string> Stored;
            Ok = KeepJob(KeepRequestOf(*Job), Stored);
            if (Ok)
                Job->SetStoredFiles(TStringList(Stored.begin(), Stored.end()), Job->StoreMain);
        } catch (const KvError& Ex) {
            SetError(Ex.Code(), Ex.what());
            Ok = false;
        } catch (const std::exception& Ex) {
            SetError(ErrKeepUnexpected, Ex.what());
            Ok = false;
        }
    }
    Tick();
    if (Ok) {
        try {
            Job->WriteKeepResults();
        } catch (const KvError& Ex) {
            SetError(Ex.Code(), Ex.what());
            Ok = false;
        }
    }
    if (Ok) {
        FinishJob(*Job, true);
        return true;
    }
    FinishJob(*Job, false);
    if (OnQueryErrorMail && OnQueryErrorMail(*this))
        Job->CreateErrorReport(
            fmt::format("{}{} - {}", TextKeepErrorReport, Job->ErrorCode, Job->ErrorText));
    return true;
}

namespace {
const KvStepRegistration KeepRegistration(StepIdKeep, [](const std::string& Base) {
    return std::make_unique<TStepKeep>(Base, StepIdKeep);
});
}  // namespace
