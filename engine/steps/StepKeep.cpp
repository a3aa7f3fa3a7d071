#include "engine/steps/StepKeep.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>

// libmd's SHA-256 (its names clash with OpenSSL's, which this module does
// not include); it needs the fixed-width types first.
#include <sha2.h>

#include <fmt/format.h>

#include "engine/StepRegistry.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescKeep.h"
#include "platform/KvError.h"
#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeSpace.h"
#include "platform/KvPath.h"
#include "platform/KvPrivateFiles.h"
#include "platform/KvSyslog.h"
#include "jobs/JobFiles.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

// ---- TKeepMark

namespace {

constexpr std::string_view MarkPrefix = "2:";
// The bytes of each digest in a mark: base, job, keep, document.
constexpr size_t BaseBytes = 6, JobBytes = 6, KeepBytes = 3, DocumentBytes = 6;
constexpr size_t MarkBytes = BaseBytes + JobBytes + KeepBytes + DocumentBytes;
constexpr std::string_view Base64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The first Bytes bytes of the SHA-256 digest of Value, of the kind Kind:
// digests of different parts never meet.
std::string Digest(char Kind, std::string_view Value, size_t Bytes) {
    SHA2_CTX Context;
    SHA256Init(&Context);
    const uint8_t Head[2] = {static_cast<uint8_t>(Kind), 0};
    SHA256Update(&Context, Head, sizeof Head);
    SHA256Update(&Context, reinterpret_cast<const uint8_t*>(Value.data()), Value.size());
    uint8_t Out[SHA256_DIGEST_LENGTH];
    SHA256Final(Out, &Context);
    return std::string(reinterpret_cast<const char*>(Out), Bytes);
}

TKeepMark MarkOfParts(std::string_view BaseId, std::string_view JobName, std::string_view JobId,
                      std::string_view KeepId, std::string_view DocName) {
    TKeepMark Mark;
    Mark.Base = Digest('b', BaseId, BaseBytes);
    if (!JobId.empty()) {
        Mark.Job = Digest('j', std::string(JobName) + "." + std::string(JobId), JobBytes);
        Mark.Keep = Digest('k', KeepId, KeepBytes);
    }
    // The document's name in the file system's form, so that a mark an
    // earlier version wrote with its Windows-1252 bytes names it too.
    Mark.Document =
        DocName.empty() ? std::string(DocumentBytes, '\0') : Digest('d', KvFsName(DocName), DocumentBytes);
    return Mark;
}

// A mark of an earlier build: "<base>/<job>.<job identity>.<keep
// identity>/<document>", or "<base>/<job>/<document>" from before jobs had
// identities.
std::optional<TKeepMark> ReadEarlierMark(std::string_view Text) {
    const size_t First = Text.find('/');
    const size_t Second = First == std::string_view::npos ? First : Text.find('/', First + 1);
    if (Second == std::string_view::npos)
        return std::nullopt;
    const std::string_view Job = Text.substr(First + 1, Second - First - 1);
    const size_t IdAt = Job.find('.');
    const size_t KeepAt = IdAt == std::string_view::npos ? IdAt : Job.find('.', IdAt + 1);
    const bool Identified = KeepAt != std::string_view::npos && KeepAt > IdAt + 1;
    if (!Identified)
        return MarkOfParts(Text.substr(0, First), Job, "", "", Text.substr(Second + 1));
    return MarkOfParts(Text.substr(0, First), Job.substr(0, IdAt), Job.substr(IdAt + 1, KeepAt - IdAt - 1),
                       Job.substr(KeepAt + 1), Text.substr(Second + 1));
}

} // namespace

TKeepMark TKeepMark::Of(std::string_view BaseId, std::string_view JobName, std::string_view JobId,
                        std::string_view KeepId, std::string_view DocName) {
    return MarkOfParts(BaseId, JobName, JobId, KeepId, DocName);
}

std::optional<TKeepMark> TKeepMark::Read(std::string_view Text) {
    if (!Text.starts_with(MarkPrefix))
        return ReadEarlierMark(Text);
    const std::string_view Digits = Text.substr(MarkPrefix.size());
    if (Digits.size() != MarkBytes / 3 * 4)
        return std::nullopt;
    std::string Bytes;
    for (size_t At = 0; At < Digits.size(); At += 4) {
        uint32_t Group = 0;
        for (size_t I = 0; I < 4; ++I) {
            const size_t Value = Base64Url.find(Digits[At + I]);
            if (Value == std::string_view::npos)
                return std::nullopt;
            Group = Group << 6 | static_cast<uint32_t>(Value);
        }
        for (int Shift = 16; Shift >= 0; Shift -= 8)
            Bytes += static_cast<char>((Group >> Shift) & 0xFF);
    }
    TKeepMark Mark;
    const std::string_view All = Bytes;
    Mark.Base = All.substr(0, BaseBytes);
    Mark.Job = All.substr(BaseBytes, JobBytes);
    Mark.Keep = All.substr(BaseBytes + JobBytes, KeepBytes);
    Mark.Document = All.substr(BaseBytes + JobBytes + KeepBytes);
    return Mark;
}

std::string TKeepMark::Text() const {
    // A mark that names no job is only ever read from an earlier build.
    assert(Base.size() == BaseBytes && Job.size() == JobBytes && Keep.size() == KeepBytes &&
           Document.size() == DocumentBytes && "a mark is written for a job");
    const std::string Bytes = Base + Job + Keep + Document;
    std::string Text(MarkPrefix);
    for (size_t At = 0; At + 3 <= Bytes.size(); At += 3) {
        const uint32_t Group = static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + 1])) << 8 |
                               static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + 2]));
        for (int Shift = 18; Shift >= 0; Shift -= 6)
            Text += Base64Url[(Group >> Shift) & 63];
    }
    return Text;
}

bool TKeepMark::Named() const { return Document != std::string(DocumentBytes, '\0'); }

std::string KeepMarkOf(std::string_view BaseId, std::string_view JobName, std::string_view JobId,
                       std::string_view KeepId, std::string_view DocName) {
    return TKeepMark::Of(BaseId, JobName, JobId, KeepId, DocName).Text();
}

// ---- TKeepMarks

std::optional<std::string> TKeepMarks::Of(const KvStoreFolder& Folder, const KvFolderId& Id,
                                          const KvStoreEntry& Entry) {
    {
        std::lock_guard Lock(FGuard);
        const auto Known = FFolders.find({Id.Device, Id.Inode});
        if (Known != FFolders.end()) {
            const auto It = Known->second.find(Entry.Name);
            if (It != Known->second.end() && It->second.Inode == Entry.Inode)
                return It->second.Mark;
        }
    }
    std::optional<std::string> Mark = Folder.MarkOf(Entry.Name);
    Stored(Id, Entry.Name, Entry.Inode, Mark);
    return Mark;
}

void TKeepMarks::Stored(const KvFolderId& Id, const std::string& Name, uint64_t Inode,
                        std::optional<std::string> Mark) {
    std::lock_guard Lock(FGuard);
    if (FCount >= MaxKnown) {
        FFolders.clear();
        FCount = 0;
    }
    auto& Names = FFolders[{Id.Device, Id.Inode}];
    const auto [It, Added] = Names.insert_or_assign(Name, TKnown{Inode, std::move(Mark)});
    if (Added)
        ++FCount;
}

void TKeepMarks::Moved(const KvFolderId& Id, const std::string& From, const std::string& To) {
    std::lock_guard Lock(FGuard);
    const auto Known = FFolders.find({Id.Device, Id.Inode});
    if (Known == FFolders.end())
        return;
    auto& Names = Known->second;
    const auto It = Names.find(From);
    if (It == Names.end()) {
        FCount -= Names.erase(To);
        return;
    }
    TKnown Moving = std::move(It->second);
    Names.erase(It);
    if (!Names.insert_or_assign(To, std::move(Moving)).second)
        --FCount;
}

void TKeepMarks::Forget(const KvFolderId& Id, const std::string& Name) {
    std::lock_guard Lock(FGuard);
    const auto Known = FFolders.find({Id.Device, Id.Inode});
    if (Known != FFolders.end())
        FCount -= Known->second.erase(Name);
}

// ---- TListKeep

TListKeep::TListKeep(const KvStoreFolder& Folder, std::string DocName, std::string Prefix,
                     std::optional<TKeepMark> OwnMark, TMarkOf MarkOf)
    : FFolder(Folder), FDocName(KvFsName(DocName)), FPrefix(KvFsName(Prefix)), FOwnMark(std::move(OwnMark)) {
    Scan(MarkOf);
}

void TListKeep::Scan(const TMarkOf& MarkOf) {
    // A copy of the document has a generation's name, or one set aside
    // after it. Only such names are asked for their marks: a folder of many
    // other files, even of names that begin alike, costs no more. An earlier
    // version named the copies of a document beyond ASCII by its
    // Windows-1252 bytes: those begin with the document's text.
    // Both forms are looked for in one reading of the folder.
    std::vector<std::string> Prefixes{FDocName};
    if (std::string Older = KvTextOfFs(FDocName); Older != FDocName)
        Prefixes.push_back(std::move(Older));
    for (const KvStoreEntry& Entry : FFolder.Entries(Prefixes)) {
        // Names are compared in the file system's form, whichever way
        // their copy was named.
        const std::string Base = KvChangeExtension(KvFsName(Entry.Name), "");
        if (!MayBeCopy(Base))
            continue;
        if (!FOwnMark)
            return;
        const auto Text = MarkOf ? MarkOf(Entry) : FFolder.MarkOf(Entry.Name);
        const auto Mark = Text ? TKeepMark::Read(*Text) : std::nullopt;
        if (!Mark || !Mark->SameDocument(*FOwnMark))
            continue;
        if (*Mark == *FOwnMark) {
            if (FOwnCopy.empty())
                FOwnCopy = KvChangeExtension(Entry.Name, "");
            continue;
        }
        const int Generation = Base == FDocName ? 0 : ParseGeneration(Base);
        if (Generation >= 0 && Generation < KeepNoGeneration)
            FItems.push_back({Entry.Name, Entry.Name, Generation});
        else
            FAside.push_back(Entry.Name);
    }
}

bool TListKeep::MayBeCopy(std::string_view Name) const {
    const auto IsGeneration = [this](std::string_view Stem) {
        return Stem == FDocName || ParseGeneration(Stem) < KeepNoGeneration;
    };
    if (IsGeneration(Name))
        return true;
    // Set aside: a generation's name, the separator, a number.
    size_t P = Name.size();
    while (P > 0 && Name[P - 1] >= '0' && Name[P - 1] <= '9')
        --P;
    const std::string_view Separator = FPrefix.empty() ? std::string_view(KeepSetAsideSeparator) : FPrefix;
    const std::string_view Rest = Name.substr(0, P);
    return P < Name.size() && Rest.size() > Separator.size() && Rest.ends_with(Separator) &&
           IsGeneration(Rest.substr(0, Rest.size() - Separator.size()));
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
    FRenameLatest = RenameLatest;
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
                           KvExtensionOf(KvFsName(Item.OldName));
        else
            Item.NewName = KeepDeleteMark;
    }
    FNewName = FDocName;
}

bool TListKeep::SkipTakenNames(const std::function<bool(const std::string& Stem)>& Taken) {
    if (!FRenameLatest || FNewName == FDocName)
        return true;
    const std::string Head = FDocName + FPrefix;
    int Number = 0;
    const std::string_view Digits = std::string_view(FNewName).substr(Head.size());
    std::from_chars(Digits.data(), Digits.data() + Digits.size(), Number);
    while (Taken(FNewName)) {
        if (++Number >= KeepNoGeneration)
            return false;
        FNewName = Head + std::to_string(Number);
    }
    return true;
}

std::vector<std::string>
TListKeep::Excess(const std::vector<std::string>& Kept, int Generations,
                  const std::function<std::optional<int64_t>(const std::string&)>& ModifiedAt) const {
    struct TCopy {
        std::string Stem;
        std::vector<std::string> Files;
        int Generation = KeepNoGeneration;
        int64_t Newest = 0;
    };
    std::vector<TCopy> Copies;
    std::unordered_map<std::string, size_t> CopyOf;
    for (const std::string& Name : Kept) {
        const std::string Stem = KvChangeExtension(KvFsName(Name), "");
        const auto [It, Added] = CopyOf.try_emplace(Stem, Copies.size());
        if (Added)
            Copies.push_back({Stem, {}, Stem == FDocName ? 0 : ParseGeneration(Stem), 0});
        Copies[It->second].Files.push_back(Name);
    }
    const size_t Limit = static_cast<size_t>(std::max(Generations, 0));
    if (Copies.size() <= Limit)
        return {};
    for (TCopy& Copy : Copies) {
        if (Copy.Generation < KeepNoGeneration)
            continue;
        for (const std::string& File : Copy.Files)
            Copy.Newest = std::max(Copy.Newest, ModifiedAt(File).value_or(0));
    }
    // The first to go come first: copies under other names, oldest first,
    // then the generations from the highest number down, as the plan
    // deletes them.
    std::stable_sort(Copies.begin(), Copies.end(), [](const TCopy& A, const TCopy& B) {
        const bool AsideA = A.Generation >= KeepNoGeneration, AsideB = B.Generation >= KeepNoGeneration;
        if (AsideA != AsideB)
            return AsideA;
        if (AsideA)
            return A.Newest < B.Newest;
        return A.Generation > B.Generation;
    });
    std::vector<std::string> Delete;
    for (size_t I = 0; I < Copies.size() - Limit; ++I)
        Delete.insert(Delete.end(), Copies[I].Files.begin(), Copies[I].Files.end());
    return Delete;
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

TStepKeep::~TStepKeep() = default;

void TStepKeep::Tick() {
    std::shared_lock Lock(FGoneGuard);
    if (!FGone)
        TStepBase::Tick();
}

std::string TStepKeep::AddWinError(std::string_view Text, int Error) {
    return fmt::format("{} \r\n({}) - {}", Text, Error, KvTrim(KvErrnoText(Error)));
}

size_t TStepKeep::SplitRoot(const std::string& Path) { return !Path.empty() && Path[0] == '/' ? 1 : 0; }

namespace {

// A name or path of the file system in a text: the job's log, an error.
std::string Shown(std::string_view Name) { return KvTextOfFs(Name); }

// The keep step's error Code for Text and the system error Errno.
[[noreturn]] void Fail(int Code, const std::string& Text, int Errno) {
    throw KvError(Code, TStepKeep::AddWinError(Shown(Text), Errno), {}, Errno);
}

// The same for a store folder that could not be reached: the text names the
// level that failed, a link above all. A level refused for what it is (a
// link, a start outsiders could change) was never tried: its reason is the
// text, which names it and how it is mended.
[[noreturn]] void FailReaching(int Code, const std::string& Text, const KvStoreFolderRefused& E) {
    if (E.IsRefusal())
        throw KvError(Code, Shown(E.Text()), {}, E.Errno());
    throw KvError(Code,
                  TStepKeep::AddWinError(Shown(Text), E.Errno()) +
                      (E.NamesLevel() ? ": " + Shown(E.Text()) : std::string()),
                  {}, E.Errno());
}

// What stands between a set-aside file's name and its number, as the file
// system names it.
std::string SeparatorOf(const TKeepRequest& Job) {
    return Job.GenPrefix.empty() ? KeepSetAsideSeparator : KvFsName(KvBareName(Job.GenPrefix));
}

} // namespace

std::string TStepKeep::NumberOlderFile(const KvStoreFolder& Folder, const std::string& Name,
                                       const std::string& Separator) {
    // The rename never replaces: a name another writer takes meanwhile is
    // passed over.
    const std::string Stem = KvStemOf(Name) + Separator;
    const std::string Ext = KvExtensionOf(Name);
    for (int Number = 1; Number < KeepNoGeneration * 100; ++Number) {
        const std::string New = Stem + std::to_string(Number) + Ext;
        if (Folder.Has(New))
            continue;
        const KvSysResult Renamed = Folder.Rename(Name, New);
        if (Renamed.Ok()) {
            FMarks.Moved(Folder.Id(), Name, New);
            return New;
        }
        if (Renamed.Errno() != EEXIST)
            Fail(ErrKeepRenameFile, TextKeepRenameFile + Folder.PathOf(Name), Renamed.Errno());
    }
    Fail(ErrKeepRenameFile, TextKeepRenameFile + Folder.PathOf(Name), EEXIST);
}

KvStoreFolder TStepKeep::CreateFolders(const std::string& Folder, const std::string& Root,
                                       const std::string& Start) {
    if (SplitRoot(Folder) == 0)
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, ENOENT);
    try {
        return KvStoreFolder::Open(Start.empty() ? Root : Start, Root, KvWithoutFinalSeparator(Folder), true);
    } catch (const KvStoreFolderRefused& E) {
        FailReaching(ErrKeepCreateFolder, TextKeepCreateFolder + Folder, E);
    }
}

KvStoreFolder TStepKeep::CheckFolder(const std::string& Folder, const std::string& Root,
                                     const std::string& Start, std::string_view Tag) {
    if (SplitRoot(Folder) == 0)
        Fail(ErrKeepFolderNotWritable, TextKeepFolderNotWritable + Folder, ENOENT);
    try {
        KvStoreFolder Opened =
            KvStoreFolder::Open(Start.empty() ? Root : Start, Root, KvWithoutFinalSeparator(Folder), false);
        CheckFolder(Opened, Tag);
        return Opened;
    } catch (const KvStoreFolderRefused& E) {
        FailReaching(ErrKeepFolderNotWritable, TextKeepFolderNotWritable + Folder, E);
    }
}

void TStepKeep::CheckFolder(const KvStoreFolder& Folder, std::string_view Tag) {
    if (const KvSysResult Probed = Folder.ProbeWriting(Tag); !Probed.Ok())
        Fail(ErrKeepFolderNotWritable, TextKeepFolderNotWritable + Folder.Path(), Probed.Errno());
}

TKeepResult TStepKeep::KeepJob(const TKeepRequest& Job) { return KeepInto(Job, std::nullopt); }

TKeepResult TStepKeep::KeepInto(const TKeepRequest& Job, std::optional<KvStoreFolder> Opened) {
    if (Job.StoreType == 0)
        throw KvError(ErrKeepUnexpected, TextKeepUnexpected);
    const std::string Path = KvWithoutFinalSeparator(Job.Main, KvAnySeparator);
    // A store folder is resolved from tags and settings; one that climbs out
    // with ".." or leaves the allowed folder it was resolved in is never used.
    if (KvHasParentLevel(Path))
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Path, EINVAL);
    if (Job.Root.empty() || (Path != Job.Root && !KvIsBelow(Path, Job.Root)))
        Fail(ErrKeepCreateFolder, TextKeepCreateFolder + Path, EPERM);
    const bool AlwaysCreate =
        Job.StoreType == DEST_KEEP || Job.StoreType == DEST_SET || Job.StoreType == DEST_MERGE;
    const KvStoreFolder Folder = Opened ? std::move(*Opened)
                                 : AlwaysCreate || Job.CreateFolders
                                     ? CreateFolders(Path, Job.Root, Job.Start)
                                     : CheckFolder(Path, Job.Root, Job.Start, Job.KeepId);
    if (Opened || AlwaysCreate || Job.CreateFolders)
        CheckFolder(Folder, Job.KeepId);

    TKeepResult Result;
    const std::string DocName = Job.DocName.empty() ? std::string() : KvBareName(Job.DocName);
    const std::optional<TKeepMark> Mark =
        Job.BaseId.empty() ? std::nullopt
                           : std::optional<TKeepMark>(
                                 TKeepMark::Of(Job.BaseId, Job.JobName, Job.JobId, Job.KeepId, DocName));
    const std::string NewName =
        DocName.empty() ? std::string() : MakeRoom(Job, Folder, DocName, Mark, Result);

    bool Unmarked = false;
    for (size_t I = 0; I < Job.Files.size(); ++I) {
        const std::string& File = Job.Files[I];
        const std::string Name = NewName.empty() ? KvFileNameOf(File) : NewName + KvExtensionOf(File);
        Result.Stored.push_back(StoreFile(Job, Folder, File, I, Name, Mark, Result, Unmarked));
    }
    // Said once a folder: every keep there would say the same.
    if (Unmarked) {
        const KvFolderId Id = Folder.Id();
        std::lock_guard Lock(FUnmarkedGuard);
        if (FUnmarkedSaid.insert({Id.Device, Id.Inode}).second) {
            const std::string Text = fmt::format(TextKeepUnmarked, Folder.Path());
            Result.Log.push_back(Shown(Text));
            KvSyslogWrite(KvLogLevel::Warning, Text);
        }
    }
    return Result;
}

std::string TStepKeep::MakeRoom(const TKeepRequest& Job, const KvStoreFolder& Folder,
                                const std::string& DocName, const std::optional<TKeepMark>& Mark,
                                TKeepResult& Result) {
    const KvFolderId Id = Folder.Id();
    // The copy this keep made before it was cut short is found by its mark:
    // the room was made then.
    TListKeep List(Folder, DocName, KvBareName(Job.GenPrefix), Mark,
                   [&](const KvStoreEntry& Entry) { return FMarks.Of(Folder, Id, Entry); });
    if (!List.OwnCopy().empty())
        return List.OwnCopy();
    const bool IsSet = Job.StoreType == DEST_SET || Job.StoreType == DEST_MERGE;
    const int Generations = IsSet ? KeepSetGenerations : Job.Generations;
    List.Plan(IsSet ? true : Job.RenameLatest, Generations);
    // The document's copies that stay, by the names they have afterwards.
    std::vector<std::string> Kept = List.Aside();
    for (size_t I = 0; I < List.Count(); ++I) {
        const std::string Old = List.OldName(I);
        const std::string New = List.NewName(I);
        if (New == Old) {
            Kept.push_back(Old);
            continue;
        }
        Tick();
        if (New == KeepDeleteMark) {
            if (DeleteCopy(Folder, Old, Mark))
                Result.Log.push_back(fmt::format(TextKeepGenerationDeleted, Shown(Folder.Path()), Shown(Old),
                                                 Generations, DocName));
            continue;
        }
        const KvSysResult Renamed = Folder.Rename(Old, New);
        if (Renamed.Ok()) {
            FMarks.Moved(Id, Old, New);
            Kept.push_back(New);
            Result.Log.push_back(fmt::format(TextKeepGenerationRenamed, Shown(Folder.Path()), Shown(Old),
                                             Shown(New), DocName));
            continue;
        }
        if (Renamed.Errno() != EEXIST)
            Fail(ErrKeepRenameFile, TextKeepRenameFile + Folder.PathOf(Old), Renamed.Errno());
        // The name belongs to a file that is no copy of this document
        // (another document's, or one without a mark).
        const std::string Aside = NumberOlderFile(Folder, Old, SeparatorOf(Job));
        Kept.push_back(Aside);
        Result.Log.push_back(fmt::format(TextKeepGenerationBlocked, Shown(Folder.Path()), Shown(Old),
                                         Shown(New), DocName, Shown(Aside)));
    }
    // Copies kept under other names count too: at most Generations stay
    // beside the new one.
    for (const std::string& Name :
         List.Excess(Kept, Generations, [&](const std::string& Name) { return Folder.ModifiedAt(Name); })) {
        Tick();
        if (DeleteCopy(Folder, Name, Mark))
            Result.Log.push_back(fmt::format(TextKeepGenerationDeleted, Shown(Folder.Path()), Shown(Name),
                                             Generations, DocName));
    }
    const std::string Planned = List.NewName();
    const bool Free = List.SkipTakenNames([&](const std::string& Stem) {
        return std::any_of(Job.Files.begin(), Job.Files.end(),
                           [&](const std::string& File) { return Folder.Has(Stem + KvExtensionOf(File)); });
    });
    if (Free && List.NewName() != Planned)
        Result.Log.push_back(fmt::format(TextKeepNameTaken, Shown(Folder.Path()), Shown(Planned + ".*"),
                                         Shown(List.NewName()), DocName));
    return List.NewName();
}

bool TStepKeep::DeleteCopy(const KvStoreFolder& Folder, const std::string& Name,
                           const std::optional<TKeepMark>& Mark) {
    // The mark as the file has it now: a file deleted on a mark read
    // earlier could have been given another since.
    const auto Text = Folder.MarkOf(Name);
    const auto Found = Text ? TKeepMark::Read(*Text) : std::nullopt;
    if (!Mark || !Found || !Found->SameDocument(*Mark))
        return false;
    if (const KvSysResult Deleted = Folder.Delete(Name); !Deleted.Ok())
        Fail(ErrKeepDeleteFile, TextKeepDeleteFile + Folder.PathOf(Name), Deleted.Errno());
    FMarks.Forget(Folder.Id(), Name);
    return true;
}

std::string TStepKeep::StoreFile(const TKeepRequest& Job, const KvStoreFolder& Folder,
                                 const std::string& File, size_t Index, std::string Name,
                                 const std::optional<TKeepMark>& Mark, TKeepResult& Result, bool& Unmarked) {
    // The job's own earlier copy, by its mark as the file has it now:
    // without a document name the copy of this base and job (kept again on
    // purpose, or cut short), with one only the copy this keep made.
    const auto IsOwn = [&](const std::string& Candidate) {
        const auto Text = Folder.MarkOf(Candidate);
        const auto Found = Text ? TKeepMark::Read(*Text) : std::nullopt;
        if (!Found || !Mark)
            return false;
        return *Found == *Mark || (!Mark->Named() && Found->SameJob(*Mark));
    };
    const std::string Separator = SeparatorOf(Job);
    bool Own = false;
    if (Folder.Has(Name)) {
        Own = IsOwn(Name);
        // Another job's file may have set the own copy aside under a
        // numbered name; those are the first free ones, so the search ends
        // at the first name that is free.
        if (!Own && Mark) {
            for (int Number = 1; Number < KeepNoGeneration; ++Number) {
                const std::string Aside =
                    KvStemOf(Name) + Separator + std::to_string(Number) + KvExtensionOf(Name);
                if (!Folder.Has(Aside))
                    break;
                if (IsOwn(Aside)) {
                    Name = Aside;
                    Own = true;
                    break;
                }
            }
        }
        if (Own)
            Result.Log.push_back(fmt::format(TextKeepOwnCopy, Shown(Folder.Path()), Shown(Name)));
    }
    const std::string Target = Folder.PathOf(Name);
    if (Job.PropSet && !Job.AlsoAttach) {
        WriteDocSummary(File, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
        if (KvExtensionOf(File) == TJobFiles::ExtZip)
            WriteDocSummary(TJobFiles(File).Pdf(), Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
    }
    KvStoreFolder::CopyOptions Options;
    Options.Replace = Own;
    const std::string MarkText = Mark ? Mark->Text() : std::string();
    Options.Mark = MarkText;
    // A keep taken up again after a kill finds the temporary file it left
    // by this name.
    if (!Job.KeepId.empty())
        Options.TempTag = fmt::format("{}.{}", Job.KeepId, Index);
    // The job's own file, which the mail step attaches, stays untouched: the
    // copy gets its summary before it takes its name.
    if (Job.PropSet && Job.AlsoAttach)
        Options.BeforeNaming = [&](const std::string& Copy) {
            WriteDocSummary(Copy, Job.Title, Job.Subject, Job.Author, Job.Keywords, Target);
        };
    // Only this job's own earlier copy is replaced; a file that stands there
    // otherwise is kept, numbered, also when it appears meanwhile.
    for (int Attempt = 0;; ++Attempt) {
        if (!Own && Folder.Has(Name)) {
            Tick();
            Result.Log.push_back(fmt::format(TextKeepSetAside, Shown(Folder.Path()), Shown(Name),
                                             Shown(NumberOlderFile(Folder, Name, Separator))));
        }
        try {
            const KvStoreFolder::CopyOutcome Copied = Folder.CopyIn(File, Name, Options);
            if (!Copied.Marked && Mark)
                Unmarked = true;
            FMarks.Stored(Folder.Id(), Name, Copied.Inode,
                          Copied.Marked ? std::optional<std::string>(MarkText) : std::nullopt);
            break;
        } catch (const KvRefusedFile&) {
            throw; // the job fails with what lies in the file's place
        } catch (const KvError& E) {
            // A document name (from the host, a tag, the script) can be
            // longer than a file name may be: the text says so, where the
            // system's own would leave the reader to guess.
            if (E.Errno() == ENAMETOOLONG)
                Fail(ErrKeepCopyFile,
                     fmt::format("{}{}: its name is {} bytes long, longer than the file system of the folder "
                                 "takes (255 bytes on most); a shorter document name is needed.",
                                 TextKeepCopyFile, Target, Name.size()),
                     E.Errno());
            if (E.Errno() != EEXIST || Attempt == 2)
                Fail(ErrKeepCopyFile, TextKeepCopyFile + Target, E.Errno());
        }
    }
    return Name;
}

TKeepRequest KeepRequestOf(const TJdescWrite& Job) {
    TKeepRequest R;
    R.StoreType = Job.StoreType;
    R.Main = Job.StoreMain;
    const TStorePlaces Places = TStorePlaces::Of(Job.Context());
    R.Root = Places.RootOf(Job.StoreType, Job.StoreMain);
    R.Start = Places.StartOf(R.Root);
    R.Home = Places.Layout().Root();
    R.JobName = Job.JobName;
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

std::string TStepKeep::StoreFolderOf(const TKeepRequest& Job) {
    return KvWithoutFinalSeparator(Job.Main, KvAnySeparator);
}

void TStepKeep::Store(const TKeepRequest& Job, TStoreOutcome& Outcome) {
    try {
        Outcome.Kept = KeepJob(Job);
        return;
    } catch (const KvError& E) {
        Outcome.Error = std::current_exception();
        // The disk that can be full is the store folder's, or the allowed
        // folder's it is made in: looked at here, where a look that does not
        // come back holds only this job.
        const std::string Folder = StoreFolderOf(Job);
        Outcome.SpaceFolder = KvFolderExists(Folder) ? Folder : Job.Root;
        Outcome.DiskFull = IsDiskFull(E, Outcome.SpaceFolder);
        if (Outcome.DiskFull)
            Outcome.DiskSize = KvDiskSizeBytes(Outcome.SpaceFolder);
        Outcome.Looked = true;
    } catch (...) {
        Outcome.Error = std::current_exception();
    }
}

bool TStepKeep::WaitsBehind(const std::string& Folder) const {
    const bool InPass = std::any_of(FPassHeld.begin(), FPassHeld.end(), [&](const std::string& Held) {
        return !Folder.empty() && (Folder == Held || KvIsBelow(Folder, Held) || KvIsBelow(Held, Folder));
    });
    return InPass || Context()->StoreLanes().Held(Folder);
}

void TStepKeep::HoldInPass(const std::string& Folder) {
    if (!Folder.empty() && std::find(FPassHeld.begin(), FPassHeld.end(), Folder) == FPassHeld.end())
        FPassHeld.push_back(Folder);
}

void TStepKeep::ScanQueue() {
    FPassHeld.clear();
    // A job that waited behind a store and has gone from the queue since
    // (a monitor held or deleted it) is forgotten.
    std::erase_if(FBehind, [](const auto& Behind) { return !KvFileExists(Behind.first); });
    TStepBase::ScanQueue();
}

bool TStepKeep::JobWaits(const std::string& ConPath) {
    if (const auto Parked = FParked.find(ConPath); Parked != FParked.end()) {
        if (Parked->second.Run->Ended())
            return false;
        HoldInPass(Parked->second.Run->Folder());
        return true;
    }
    const auto Behind = FBehind.find(ConPath);
    if (Behind == FBehind.end() || !WaitsBehind(Behind->second))
        return false;
    HoldInPass(Behind->second);
    return true;
}

int64_t TStepKeep::FreeBytesFor(const std::string& Folder, int64_t Need) const {
    if (!Context())
        return TStepBase::FreeBytesFor(Folder, Need);
    auto Free = std::make_shared<std::atomic<int64_t>>(-1);
    const auto Run = Context()->StoreLanes().Run(
        Folder, [Free, Folder, Need] { Free->store(KvFreeDiskBytesFor(Folder, Need)); });
    if (!Run || !Run->Wait(KvStoreLanes::AnswerWait, [this] { return !FStopRequested; }))
        return -1;
    return Free->load();
}

bool TStepKeep::StartStore(std::unique_ptr<TJdescKeep>& Job, const std::shared_ptr<TStoreOutcome>& Outcome) {
    TKeepRequest Request;
    try {
        Request = KeepRequestOf(*Job);
        if (FBaseId.empty())
            FBaseId = TStorePlaces::BaseIdentity(Context()->Base());
        Request.BaseId = FBaseId;
        Request.JobId = Job->JobId;
        Request.KeepId = Job->KeepId;
    } catch (...) {
        Outcome->Error = std::current_exception();
        return true;
    }
    // Behind a store under way for the same folder or disk the job waits,
    // its lock given back, until that store has ended.
    const std::string& ConPath = Job->ConPath;
    const std::string Folder = StoreFolderOf(Request);
    std::shared_ptr<KvStoreRun> Run;
    if (!WaitsBehind(Folder)) {
        // A folder where the worker's own work lies is kept into here; the
        // look at its disk, where the store fails, is taken on the lanes
        // (JobEndOf).
        if (auto AtHome = Request.Home.empty()
                              ? std::nullopt
                              : KvStoreFolder::OpenAtHome(
                                    Request.Home, Request.Start.empty() ? Request.Root : Request.Start,
                                    Request.Root, Folder)) {
            try {
                Outcome->Kept = KeepInto(Request, std::move(*AtHome));
            } catch (...) {
                Outcome->Error = std::current_exception();
            }
            FBehind.erase(ConPath);
            return true;
        }
        Run = Context()->StoreLanes().Run(Folder, [this, Request = std::move(Request), Outcome] {
            Store(Request, *Outcome);
            if (Outcome->Parked)
                AskPass();
        });
    }
    if (!Run) {
        FBehind[ConPath] = Folder;
        HoldInPass(Folder);
        return false;
    }
    FBehind.erase(ConPath);
    if (Run->Wait(KvStoreLanes::AnswerWait, [this] { return !FStopRequested; }))
        return true;
    if (!FStopRequested) {
        const std::string Text =
            fmt::format(TextKeepNotEnded, Shown(Folder), KvStoreLanes::AnswerWait.count());
        AppendJobLog(ConPath, Text);
        KvSyslogWrite(KvLogLevel::Warning, Job->JobName + ": " + Text);
    }
    HoldInPass(Folder);
    Outcome->Parked = true;
    const std::string Key = ConPath;
    FParked.emplace(Key, TParked{std::move(Job), std::move(Run), Outcome});
    return false;
}

bool TStepKeep::ProcessJob(const std::string& ConPath) {
    std::unique_ptr<TJdescKeep> Job;
    std::shared_ptr<TStoreOutcome> Outcome;
    if (const auto Parked = FParked.find(ConPath); Parked != FParked.end()) {
        // A store that had not ended when the worker went on: its job ends
        // here once it has.
        if (!Parked->second.Run->Ended())
            return false;
        Job = std::move(Parked->second.Job);
        Outcome = std::move(Parked->second.Outcome);
        FParked.erase(Parked);
    } else {
        bool Taken = false;
        Job = DescribeJob<TJdescKeep>(ConPath, Taken);
        if (!Job)
            return Taken;
        KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecKeep, 0);
        // A store folder the description refused is never used; a job kept
        // before the service stopped is only moved on.
        if (Job->ErrorCode == 0 && !Job->KeptAlready) {
            Outcome = std::make_shared<TStoreOutcome>();
            if (!StartStore(Job, Outcome))
                return false;
        }
    }
    FBehind.erase(ConPath);
    FOutcome = Outcome.get();
    const TJobEnd End = RunJob(*Job, [this, &Job, &Outcome] {
        if (Job->ErrorCode != 0)
            throw KvError(Job->ErrorCode, Job->ErrorText);
        // Kept, and stopped before it moved on: its files are where it
        // recorded them.
        if (Job->KeptAlready) {
            AppendJobLog(Job->ConPath, fmt::format(TextKeepDoneBefore, Shown(Job->StoreMain)));
            Job->MoveKeptJobOn();
            return;
        }
        if (Outcome->Error)
            std::rethrow_exception(Outcome->Error);
        const TKeepResult& Kept = *Outcome->Kept;
        // One append for all lines: a shift of many generations logs each.
        if (!Kept.Log.empty())
            AppendJobLog(Job->ConPath, KvJoinLines(Kept.Log, "\r\n"));
        Job->SetStoredFiles(TStringList(Kept.Stored.begin(), Kept.Stored.end()), Job->StoreMain);
        Tick();
        Job->WriteKeepResults();
    });
    FOutcome = nullptr;
    if (End == TJobEnd::Waits)
        return false;
    ForgetSpaceWait(ConPath);
    if (End == TJobEnd::Done)
        FinishJob(*Job);
    return true;
}

void TStepKeep::AfterRun() {
    if (!FStopRequested)
        return;
    for (auto& [ConPath, Parked] : FParked) {
        if (Parked.StopSaid || Parked.Run->Ended())
            continue;
        Parked.StopSaid = true;
        const std::string Text = fmt::format(TextKeepStoppedWithout, Shown(Parked.Run->Folder()));
        AppendJobLog(ConPath, Text);
        KvSyslogWrite(KvLogLevel::Warning, Parked.Job->JobName + ": " + Text);
    }
}

bool TStepKeep::EngineGoes() {
    const bool Stranded = std::any_of(FParked.begin(), FParked.end(),
                                      [](const auto& Parked) { return !Parked.second.Run->Ended(); });
    if (Stranded) {
        std::unique_lock Lock(FGoneGuard);
        FGone = true;
    }
    return Stranded;
}

TStepBase::TJobEnd TStepKeep::JobEndOf(TJdescWrite& Job, const KvError& Error) {
    const TKeepRequest Request = KeepRequestOf(Job);
    // A store's own failure on the lanes was looked at where the store ran;
    // any other (a store the worker kept itself, the job's files in the
    // queue) is looked at on a thread of the store lanes as well, for the
    // disk it names is the store folder's.
    const TStoreOutcome* Space = FOutcome && FOutcome->Error && FOutcome->Looked ? FOutcome : nullptr;
    const std::string Store = StoreFolderOf(Request);
    const auto Looked = std::make_shared<TStoreOutcome>();
    if (!Space) {
        // An error with a cause other than a full disk needs no look.
        if (Store.empty() || (Error.Errno() != 0 && !IsDiskFull(Error, Store)))
            return TJobEnd::Failed;
        const auto Run = Context()->StoreLanes().Run(Store, [Looked, Store, Root = Request.Root, Error] {
            Looked->SpaceFolder = KvFolderExists(Store) ? Store : Root;
            Looked->DiskFull = IsDiskFull(Error, Looked->SpaceFolder);
            if (Looked->DiskFull)
                Looked->DiskSize = KvDiskSizeBytes(Looked->SpaceFolder);
        });
        if (!Run || !Run->Wait(KvStoreLanes::AnswerWait, [this] { return !FStopRequested; }))
            return TJobEnd::Failed;
        Space = Looked.get();
    }
    if (!Space->DiskFull)
        return TJobEnd::Failed;
    const std::string& Folder = Space->SpaceFolder;
    constexpr int64_t Margin = 1024 * 1024;
    int64_t Need = Margin;
    for (const std::string& File : Request.Files)
        Need += std::max<int64_t>(0, KvFileSize(File));
    Need = std::max(Need, SpaceWanted(Job.ConPath));
    if (const auto Ends = SpaceWaitEnds(Job.ConPath, Folder, Need, Space->DiskSize)) {
        ForgetSpaceWait(Job.ConPath);
        Job.ErrorCode = Error.Code();
        Job.ErrorText = Error.Text() + " " + Shown(*Ends);
        return TJobEnd::Failed;
    }
    if (!SpaceWaited(Job.ConPath)) {
        const std::string Text =
            fmt::format("The disk is full: the job waits for free disk space to store its files in {} ({}).",
                        Folder, Error.what());
        AppendJobLog(Job.ConPath, Shown(Text));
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
