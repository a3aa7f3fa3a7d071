// The keep-step description: the store folder of a converted job, the names
// the step stored, the sets file of a set or merge folder, the keep results
// and the move to the mail, hold or final queue.

#include "jobs/JdescKeep.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

[[noreturn]] void Refuse(std::string_view Text, std::string_view Path) {
    throw KvError(ErrStoreFolderRefused, std::string(Text) + KvTextOfFs(Path));
}

// A file folder must be an absolute Linux path.
void CheckAbsolutePath(std::string_view Path) {
    if (Path.size() >= 2 && KvIsSeparator(Path[0]) && KvIsSeparator(Path[1]))
        Refuse(TextNetworkPath, Path);
    if (Path.size() >= 2 && Path[1] == ':')
        Refuse(TextDrivePath, Path);
    if (Path.empty() || Path[0] != '/')
        Refuse(TextRelativePath, Path);
}

std::string JoinLines(const TStringList& Lines) {
    std::string Text;
    for (const auto& L : Lines) {
        Text += L;
        Text += "\r\n";
    }
    return Text;
}

} // namespace

TStorePlaces::TStorePlaces(std::string_view Base, std::string_view FileRoots,
                           const KvTrustedAccounts& Accounts)
    // Compared in the form the resolution gives, whatever the base looks like.
    : FLayout(TJdescKeep::NormalizeFolderPath(KvWithSlashes(Base))), FAccounts(Accounts) {
    for (const std::string& Item : ParseCommaList(FileRoots)) {
        std::string Root = TJdescKeep::NormalizeFolderPath(KvWithSlashes(Item));
        if (Root.empty() || KvHasParentLevel(Root))
            continue;
        // The settings name the folder as text; it is compared in the file
        // system's form, without a look at the folder (KvFsPrefixOf), so a
        // root on a mount that does not answer holds up only the jobs that
        // keep there.
        FFileRoots.push_back(KvFsName(Root.front() == '/' ? Root : FLayout.Path(Root)));
    }
    if (FFileRoots.empty())
        FFileRoots.push_back(FLayout.Keep());
}

TStorePlaces TStorePlaces::Of(const TEngineContext& Context) {
    const auto Ini = Context.CurrentIniDesc();
    return TStorePlaces(Context.BaseFolder(), Ini ? std::string_view(Ini->FileRoots) : std::string_view(),
                        Context.TrustedAccounts());
}

std::string TStorePlaces::RootOf(int32_t Kind, std::string_view Folder) const {
    if (Kind == DEST_SET || Kind == DEST_MERGE) {
        const auto Hold = KvFsPrefixOf(Folder, FLayout.QueueHold());
        return Hold && *Hold != Folder ? *Hold : std::string();
    }
    if (Kind == DEST_KEEP)
        if (auto Keep = KvFsPrefixOf(Folder, FLayout.Keep()))
            return std::move(*Keep);
    for (const std::string& Root : FFileRoots)
        if (auto Prefix = KvFsPrefixOf(Folder, Root))
            return std::move(*Prefix);
    return {};
}

std::string TStorePlaces::StartOf(std::string_view Root) const {
    // A set folder is reached from Queue/: Queue/Hold/ is the engine's own
    // and is never a link.
    if (KvSameFsName(Root, FLayout.QueueHold()))
        return KvFolderOf(Root);
    return std::string(Root);
}

std::string TStorePlaces::Found(int32_t Kind, std::string_view Folder) const {
    const std::string Root = RootOf(Kind, Folder);
    if (Root.empty())
        return std::string(Folder);
    // The base's own folders are named as the base was given; an allowed
    // root and the levels below are looked for as they are there.
    const bool Own = KvSameFsName(Root, FLayout.Keep()) || KvSameFsName(Root, FLayout.QueueHold());
    const std::string Path = Own ? Root : KvFsPath(Root);
    // The levels below the root follow its "/" (the root folder is its own).
    const size_t Below = Root.back() == '/' ? Root.size() : Root.size() + 1;
    return Folder.size() > Below ? KvFsPathBelow(Path, Folder.substr(Below)) : Path;
}

KvStoreFolder TStorePlaces::Open(int32_t Kind, std::string_view Folder, bool Create) const {
    const std::string Root = RootOf(Kind, Folder);
    if (Root.empty())
        Refuse(TextFolderNotAllowed, Folder);
    return KvStoreFolder::Open(StartOf(Root), Root, std::string(Folder), Create, FAccounts);
}

std::string TStorePlaces::BaseIdentity(const KvBaseFolder& Base, bool* Stored) {
    const auto Folder = KvFolderIdOf(Base.Root());
    const std::string Inode = Folder ? std::to_string(Folder->Inode) : std::string("?");
    const std::string File = Base.Admin() + "/" + std::string(BaseIdentityFileName);
    const auto Read = [&]() -> std::optional<std::string> {
        std::optional<std::string> Text;
        KvIgnoreFailure("an identity that cannot be read is made again", [&] { Text = KvReadFile(File); });
        if (!Text)
            return std::nullopt;
        const std::string_view Line = KvTrim(*Text);
        const size_t Blank = Line.find(' ');
        if (Blank != 32 || Line.substr(Blank + 1) != Inode)
            return std::nullopt;
        return std::string(Line.substr(0, Blank));
    };
    if (Stored)
        *Stored = true;
    if (const auto Known = Read())
        return *Known;
    const std::string Id = NewJobIdentity();
    KvIgnoreFailure("a base whose Admin/ cannot be written names itself by its folder", [&] {
        // A base that has not yet stopped once has no Admin/: the identity
        // is the base's from its first start on, never one until its first
        // stop and another after it.
        KvCreateFolders(Base.Admin());
        // Two programs of one base that make it at once agree on the first;
        // only an identity of another place (a base copied here) is
        // replaced.
        if (!KvCreateFileOnce(File, Id + " " + Inode + "\n") && !Read())
            KvWriteFileDurably(File, Id + " " + Inode + "\n");
    });
    if (const auto Known = Read())
        return *Known;
    if (Stored)
        *Stored = false;
    return Folder ? fmt::format("d{}i{}", Folder->Device, Folder->Inode) : Id;
}

TJdescKeep::TJdescKeep(TEngineContext& Context, std::string ConPath)
    : TJdescWrite(Context, std::move(ConPath)) {
    ErrorType = std::string(ErrTypeSave);
}

TDescribed<TJdescKeep> TJdescKeep::Describe(TEngineContext& Context, std::string ConPath) {
    return Finish(std::unique_ptr<TJdescKeep>(new TJdescKeep(Context, std::move(ConPath))));
}

TJdescKeep::~TJdescKeep() = default;

void TJdescKeep::Build() {
    TJdescWrite::Build();
    if (!Locked)
        return;
    TPinFile File = JobControlFile(ConPath);
    ReadConvertedJob(File);
    KeptAlready = File.ValueExists(SecStore, KeyExists);
    // The identities the marks of the job's copies name are in the control
    // file before anything is stored.
    JobId = File.ReadString(SecWork, KeyJobId, "");
    if (JobId.empty()) {
        JobId = NewJobIdentity();
        File.WriteString(SecWork, KeyJobId, JobId);
    }
    KeepId = File.ReadString(SecStore, KeyKeepId, "");
    if (KeepId.empty() && !KeptAlready) {
        KeepId = NewJobIdentity(8);
        File.WriteString(SecStore, KeyKeepId, KeepId);
    }
    bool Refused = false;
    try {
        CheckUserLogPath(UserLogName);
        if (!File.ValueExists(SecStore, KeyExists))
            ResolveStoreFolder(File);
    } catch (const KvError& E) {
        Refused = true;
        ErrorCode = E.Code();
        ErrorText = E.Text();
    }
    ReadStoreSection(File);
    ReadSentSection(File);
    ReadBurstSection(File);
    // A job that comes back keeps the folder it had; it is checked again,
    // as the file may have been edited since.
    if (!Refused) {
        try {
            CheckStoreFolder(TStorePlaces::Of(Context()), StoreType, StoreMain);
        } catch (const KvError& E) {
            Refused = true;
            ErrorCode = E.Code();
            ErrorText = E.Text();
        }
    }
    if (Refused) {
        StoreMain.clear();
        UserLogName.clear();
    }
    File.UpdateFile();
}

std::string TJdescKeep::NormalizeFolderPath(std::string_view Path) {
    const bool Absolute = !KvTrimLeft(Path).empty() && KvTrimLeft(Path).front() == '/';
    std::string Out;
    size_t Start = 0;
    while (Start < Path.size()) {
        size_t End = Path.find('/', Start);
        End = End == std::string_view::npos ? Path.size() : End + 1;
        const std::string_view Part = KvTrim(Path.substr(Start, End - Start));
        Start = End;
        if (Part.empty() || Part == "/" || Part == "." || Part == "./")
            continue;
        Out += Part;
        if (Part.back() != '/')
            Out += '/';
    }
    while (!Out.empty() && Out.back() == '/')
        Out.pop_back();
    return Absolute ? "/" + Out : Out;
}

std::string TJdescKeep::ResolveStorePath(const TStorePlaces& Places, int32_t Kind, std::string_view Main) {
    const KvBaseFolder& Layout = Places.Layout();
    std::string Folder(Main);
    switch (Kind) {
    case DEST_KEEP:
        if (const size_t Prefix = DestKeepPrefixLength(Main, false); Prefix > 0)
            Folder = NormalizeFolderPath(Layout.Keep() + "/" + KvFsName(KvWithSlashes(Main.substr(Prefix))));
        break;
    case DEST_FILE:
        Folder = KvFsName(KvWithSlashes(Main));
        // A network path keeps its leading pair, to be refused by name.
        if (!(Folder.size() >= 2 && Folder[0] == '/' && Folder[1] == '/'))
            Folder = NormalizeFolderPath(Folder);
        break;
    case DEST_SET:
    case DEST_MERGE: {
        const std::string_view Prefix = Kind == DEST_SET ? DestSetPrefix : DestMergePrefix;
        if (!KvStartsText(Main, Prefix))
            break;
        std::string Rest = NormalizeFolderPath(KvFsName(KvWithSlashes(Main.substr(Prefix.size()))));
        if (Rest.empty() || Rest == "/")
            Rest = std::string(DefaultSetName);
        Folder = NormalizeFolderPath(Layout.QueueHold() + "/" + Rest);
        break;
    }
    default: return Folder;
    }
    CheckStoreFolder(Places, Kind, Folder);
    return Folder;
}

void TJdescKeep::CheckStoreFolder(const TStorePlaces& Places, int32_t Kind, std::string_view Folder) {
    if (Kind < DEST_KEEP || Kind > DEST_MERGE)
        return;
    if (KvHasParentLevel(Folder) || Folder.find('\0') != std::string_view::npos)
        Refuse(TextFolderOutsideBase, Folder);
    if (!Places.RootOf(Kind, Folder).empty())
        return;
    // The mail step deletes a set folder whole once it is mailed.
    if (Kind == DEST_SET || Kind == DEST_MERGE)
        Refuse(TextSetOutsideHold, Folder);
    CheckAbsolutePath(Folder);
    Refuse(TextFolderNotAllowed, Folder);
}

void TJdescKeep::CheckUserLogPath(std::string_view Path) {
    if (KvHasParentLevel(Path) || Path.find('\0') != std::string_view::npos)
        throw KvError(ErrStoreFolderRefused, std::string(TextUserLogOutside) + std::string(Path));
}

void TJdescKeep::ResolveStoreFolder(TPinFile& File) {
    StoreMain = File.ReadString(SecStore, KeyMain, "");
    StoreType = File.ReadInteger(SecStore, KeyType, 0);
    if (StoreType < DEST_KEEP || StoreType > DEST_MERGE)
        return;
    const TStorePlaces Places = TStorePlaces::Of(Context());
    StoreMain = Places.Found(StoreType, ResolveStorePath(Places, StoreType, StoreMain));
    if (StoreType == DEST_SET || StoreType == DEST_MERGE)
        DocName = CleanNameText(DocName);
    File.WriteString(SecStore, KeyMain, StoreMain);
}

bool TJdescKeep::SetStoredFiles(const TStringList& Files, std::string_view Folder) {
    // The names the file system has go into the control file, the mail
    // texts and the sets file as texts.
    TStringList Names;
    Names.reserve(Files.size());
    for (const std::string& Name : Files)
        Names.push_back(KvTextOfFs(Name));
    OutputFiles = JoinLines(Names);
    if (StoreType == DEST_SET || StoreType == DEST_MERGE)
        AppendToSetsFile(Names, Folder);
    return true;
}

bool TJdescKeep::AppendToSetsFile(const TStringList& Files, std::string_view Folder) {
    // One append per job, so two jobs' lines never interleave.
    std::string Lines;
    for (const auto& Name : Files)
        Lines += JobName + " " + Name + "\r\n";
    // The set folder is reached as the keep step reached it, no link followed.
    try {
        const KvStoreFolder Set = TStorePlaces::Of(Context()).Open(StoreType, Folder, false);
        KvAppendLocked(Set.PathThrough(SetsFileName), Lines);
    } catch (const KvError&) {
        return false;
    }
    return true;
}

bool TJdescKeep::ReadSetsFile(TPinFile& File, std::string_view Folder) {
    std::optional<std::string> Bytes;
    try {
        const KvStoreFolder Set = TStorePlaces::Of(Context()).Open(StoreType, Folder, false);
        Bytes = KvReadLocked(Set.PathThrough(SetsFileName));
    } catch (const KvError&) {
        return false;
    }
    if (!Bytes)
        return false;
    const TStringList Lines = KvSplitLines(*Bytes);
    for (size_t I = 0; I < Lines.size() && I < static_cast<size_t>(MaxSetsLines); ++I)
        File.WriteString(SecSets, fmt::format("{}{:02}", KeyJob, I + 1), Lines[I]);
    return true;
}

void TJdescKeep::WriteKeepResults() {
    TPinFile File = JobControlFile(TJobFiles(ConPath).Control());
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
    File.EraseSection(SecError);
    File.WriteLines(KvSplitLines(OutputFiles), SecStore, KeySaved, false);
    // The keep is done: one that comes later is a keep of its own.
    File.DeleteKey(SecStore, KeyKeepId);
    const KvDateTime Now = KvNow();
    File.WriteString(SecStore, KeyDate, FormatJobDate(JobDateShort, Now));
    File.WriteString(SecStore, KeyDateN, FormatJobDate(JobDateNumeric, Now));
    SetJobState(StatKeepDone);

    const auto WriteMailTexts = [this, &File](const TStringList& Names) {
        // A mail never goes out empty: one whose texts nobody gave says
        // what was stored.
        if (AddrSubType == DEST_MAIL && KvTrim(Mail.Subject).empty() && KvTrim(Mail.Body).empty())
            std::tie(Mail.Subject, Mail.Body) = StoredMailTexts(!NotifyUrl.empty(), Mail.AlsoAttach);
        Mail.Subject = ExpandTags(Mail.Subject, &Names, false);
        Mail.Body = ExpandTags(Mail.Body, &Names, false);
        File.WriteString(SecSent, KeyMailSubject, Mail.Subject);
        File.WriteText(SecSent, KeyMailBody, Mail.Body, true);
    };
    const bool Collecting = StoreType == DEST_SET || StoreType == DEST_MERGE;
    if (Collecting && AddrSubType == DEST_MAIL) {
        // The mail of a set lists every file collected so far.
        File.WriteInteger(SecSent, KeyAddressType, StoreType);
        File.WriteString(SecSent, KeySetDirectory, StoreMain);
        ReadSetsFile(File, StoreMain);
        // The files of the set, listed through the folder the keep step
        // reached (no link followed); the sets file is no file of the set.
        TStringList Names;
        KvIgnoreFailure("a set folder that cannot be reached lists no files", [&] {
            const KvStoreFolder Set = TStorePlaces::Of(Context()).Open(StoreType, StoreMain, false);
            for (std::string& Name : Set.ListFiles())
                if (KvExtensionOf(Name) != TJobFiles::ExtSet)
                    Names.push_back(std::move(Name));
        });
        // Named in the order the mail sends (and merges) them, whatever
        // order the file system lists them in, as texts.
        std::sort(Names.begin(), Names.end());
        for (std::string& Name : Names)
            Name = KvTextOfFs(Name);
        WriteMailTexts(Names);
        SetJobState(Mail.Hold ? StatMailHeld : StatMailWaiting);
    } else if (!Collecting) {
        WriteMailTexts(KvSplitLines(OutputFiles));
        if (AddrSubType == DEST_MAIL) {
            if (Mail.Hold)
                SetJobState(Mail.AlsoAttach ? StatMailHeld : StatNotifyHeld);
            else
                SetJobState(Mail.AlsoAttach ? StatMailWaiting : StatNotifyWaiting);
        }
    }
    File.WriteString(SecStore, KeyExists, "1");
    // The job message shows the names this step stored.
    const std::string Stored = OutputFiles;
    WriteCompletion(File);
    OutputFiles = Stored;
    File.UpdateFile();
    MoveToNextQueue();
    OutputFiles = LinesToCommaText(OutputFiles);
}

void TJdescKeep::MoveKeptJobOn() {
    const TPinFile File = JobControlFile(ConPath);
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
    TStringList Saved;
    File.ReadLines(Saved, SecStore, KeySaved, false);
    OutputFiles = JoinLines(Saved);
    MoveToNextQueue();
    OutputFiles = LinesToCommaText(OutputFiles);
}

std::pair<std::string, std::string> TJdescKeep::StoredMailTexts(bool Links, bool Attached) {
    TStringList Body{std::string(DefaultNotifyBody)};
    if (Links)
        Body.emplace_back(DefaultNotifyLinks);
    if (Attached)
        Body.emplace_back(DefaultNotifyAttached);
    return {std::string(DefaultNotifySubject), KvJoinLines(Body, "\r\n")};
}

void TJdescKeep::MoveToNextQueue() {
    DeleteStreamFiles();
    if (AddrSubType == DEST_MAIL) {
        MoveToNextQueue(Mail.Hold ? Context().Base().QueueHold() : Context().Base().QueueMail());
        return;
    }
    FinishInFinalFolder();
}
