// The keep-step description: the store folder of a converted job, the names
// the step stored, the sets file of a set or merge folder, the keep results
// and the move to the mail, hold or final queue.

#include "jobs/JdescKeep.h"

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"

namespace {

std::string Slashed(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        if (C == '\\')
            C = '/';
    return Out;
}

// The length of a keep prefix at the start of Main ("\\KEEP\", "\KEEP\" or
// "*KEEP*", letters in any case, either separator), or 0.
size_t KeepPrefixLength(std::string_view Main) {
    const std::string Upper = KvUpper(Main.substr(0, 7));
    const auto KeepAt = [&Upper](size_t At) {
        return Upper.size() > At + 4 && Upper.compare(At, 4, "KEEP") == 0 && KvIsSeparator(Upper[At + 4]);
    };
    if (Upper.size() >= 7 && KvIsSeparator(Upper[0]) && KvIsSeparator(Upper[1]) && KeepAt(2))
        return 7;
    if (Upper.size() >= 6 && KvIsSeparator(Upper[0]) && KeepAt(1))
        return 6;
    if (KvStartsText(Main, DestKeepPrefix))
        return DestKeepPrefix.size();
    return 0;
}

[[noreturn]] void Refuse(std::string_view Text, std::string_view Path) {
    throw KvError(ErrStoreFolderRefused, std::string(Text) + std::string(Path));
}

// A folder outside the base folder must be an absolute Linux path.
void CheckOutsidePath(std::string_view Path) {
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

TJdescKeep::TJdescKeep(TEngineContext& Context, std::string ConPath)
    : TJdescWrite(Context, std::move(ConPath)) {
    ErrorType = std::string(ErrTypeSave);
    AfterConstruction();
}

TJdescKeep::~TJdescKeep() = default;

void TJdescKeep::AfterConstruction() {
    TJdescWrite::AfterConstruction();
    if (!Locked)
        return;
    TPinFile File(ConPath);
    ReadLpdSection(File);
    ReadOs400Section(File);
    ReadDocSection(File);
    ReadPageSection(File);
    File.ReadLines(ExtractedFields, SecPage, KeyExtract, true);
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
            CheckStoreFolder(Context().BaseFolder(), StoreType, StoreMain);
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

std::string TJdescKeep::ResolveStorePath(std::string_view Base, int32_t Kind, std::string_view Main) {
    const KvBaseFolder Layout(Base);
    std::string Folder(Main);
    switch (Kind) {
    case DEST_KEEP:
        if (const size_t Prefix = KeepPrefixLength(Main); Prefix > 0)
            Folder = NormalizeFolderPath(Layout.Keep() + "/" + Slashed(Main.substr(Prefix)));
        break;
    case DEST_FILE:
        Folder = Slashed(Main);
        // A network path keeps its leading pair, to be refused by name.
        if (!(Folder.size() >= 2 && Folder[0] == '/' && Folder[1] == '/'))
            Folder = NormalizeFolderPath(Folder);
        break;
    case DEST_SET:
    case DEST_MERGE: {
        const std::string_view Prefix = Kind == DEST_SET ? DestSetPrefix : DestMergePrefix;
        if (!KvStartsText(Main, Prefix))
            break;
        std::string Rest = NormalizeFolderPath(Slashed(Main.substr(Prefix.size())));
        if (Rest.empty() || Rest == "/")
            Rest = std::string(DefaultSetName);
        Folder = NormalizeFolderPath(Layout.QueueHold() + "/" + Rest);
        break;
    }
    default:
        return Folder;
    }
    CheckStoreFolder(Base, Kind, Folder);
    return Folder;
}

void TJdescKeep::CheckStoreFolder(std::string_view Base, int32_t Kind, std::string_view Folder) {
    if (Kind < DEST_KEEP || Kind > DEST_MERGE)
        return;
    if (KvHasParentLevel(Folder) || Folder.find('\0') != std::string_view::npos)
        Refuse(TextFolderOutsideBase, Folder);
    // Compared in the form the resolution gives, whatever the base looks like.
    const KvBaseFolder Layout(NormalizeFolderPath(Base));
    switch (Kind) {
    case DEST_KEEP:
        // A keep folder below Keep/, or an outside path given as it is.
        if (Folder != Layout.Keep() && !KvIsBelow(Folder, Layout.Keep()))
            CheckOutsidePath(Folder);
        break;
    case DEST_FILE:
        CheckOutsidePath(Folder);
        break;
    default:
        // The mail step deletes a set folder whole once it is mailed.
        if (!KvIsBelow(Folder, Layout.QueueHold()))
            Refuse(TextSetOutsideHold, Folder);
        break;
    }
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
    StoreMain = ResolveStorePath(Context().BaseFolder(), StoreType, StoreMain);
    if (StoreType == DEST_SET || StoreType == DEST_MERGE)
        DocName = CleanNameText(DocName);
    File.WriteString(SecStore, KeyMain, StoreMain);
}

bool TJdescKeep::SetStoredFiles(const TStringList& Files, std::string_view Folder) {
    OutputFiles = JoinLines(Files);
    if (StoreType == DEST_SET || StoreType == DEST_MERGE)
        AppendToSetsFile(Files, Folder);
    return true;
}

bool TJdescKeep::AppendToSetsFile(const TStringList& Files, std::string_view Folder) {
    // One append per job, so two jobs' lines never interleave.
    std::string Lines;
    for (const auto& Name : Files)
        Lines += JobName + " " + Name + "\r\n";
    try {
        KvAppendLocked(std::string(Folder) + "/" + std::string(SetsFileName), Lines);
    } catch (const KvError&) {
        return false;
    }
    return true;
}

bool TJdescKeep::ReadSetsFile(TPinFile& File, std::string_view Folder) {
    const auto Bytes = KvReadLocked(std::string(Folder) + "/" + std::string(SetsFileName));
    if (!Bytes)
        return false;
    const TStringList Lines = JobFiles::TextLines(*Bytes);
    for (size_t I = 0; I < Lines.size() && I < static_cast<size_t>(MaxSetsLines); ++I)
        File.WriteString(SecSets, fmt::format("{}{:02}", KeyJob, I + 1), Lines[I]);
    return true;
}

void TJdescKeep::WriteKeepResults() {
    TPinFile File(KvChangeExtension(ConPath, ExtCon));
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
    File.EraseSection(SecError);
    File.WriteLines(JobFiles::TextLines(OutputFiles), SecStore, KeySaved, false);
    const KvDateTime Now = KvNow();
    File.WriteString(SecStore, KeyDate, FormatJobDate(JobDateShort, Now));
    File.WriteString(SecStore, KeyDateN, FormatJobDate(JobDateNumeric, Now));
    StatCode = std::string(StatKeepDone);

    const auto WriteMailTexts = [this, &File](const TStringList& Names) {
        MailSubject = ExpandTags(MailSubject, &Names, false);
        MailBody = ExpandTags(MailBody, &Names, false);
        File.WriteString(SecSent, KeyMailSubject, MailSubject);
        File.WriteText(SecSent, KeyMailBody, MailBody, true);
    };
    const bool Collecting = StoreType == DEST_SET || StoreType == DEST_MERGE;
    if (Collecting && AddrSubType == DEST_MAIL) {
        // The mail of a set lists every file collected so far.
        File.WriteInteger(SecSent, KeyAddressType, StoreType);
        File.WriteString(SecSent, KeySetDirectory, StoreMain);
        ReadSetsFile(File, StoreMain);
        TStringList Names;
        ListFolderFiles(Names, StoreMain);
        for (auto& Name : Names)
            Name = KvFileNameOf(Name);
        WriteMailTexts(Names);
        StatCode = std::string(HoldMail ? StatMailHeld : StatMailWaiting);
    } else if (!Collecting) {
        WriteMailTexts(JobFiles::TextLines(OutputFiles));
        if (AddrSubType == DEST_MAIL) {
            if (HoldMail)
                StatCode = std::string(AlsoAttach ? StatMailHeld : StatNotifyHeld);
            else
                StatCode = std::string(AlsoAttach ? StatMailWaiting : StatNotifyWaiting);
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

void TJdescKeep::MoveToNextQueue() {
    DeleteStreamFiles();
    if (AddrSubType == DEST_MAIL) {
        MoveToNextQueue(HoldMail ? Context().Base().QueueHold() : Context().Base().QueueMail());
        return;
    }
    FinishInFinalFolder();
}
