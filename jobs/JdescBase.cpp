#include "jobs/JdescBase.h"

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "jobs/JobLock.h"
#include "spool/ScsStream.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

TJdescBase::TJdescBase(TEngineContext& Context, std::string Path)
    : ConPath(std::move(Path)), FContext(Context) {
    JobName = KvChangeExtension(KvFileNameOf(ConPath), "");
}

TJdescBase::~TJdescBase() {
    if (FRecordPlace != 0)
        FContext.DropRecordPlace(FRecordPlace);
}

// Each reader takes the fields whose entry names it (JdescBase_fields.cpp)
// and then works out the fields of kind Own, each by its rule below.

void TJdescBase::ReadLpdSection(const TPinFile& File) {
    ReadEntries(File, JdescReadsLpd);
    // The [OS400] reader replaces the user and file name by the host's.
    User = File.ReadString(SecLpd, KeyUser, "");
    SpoolFile = File.ReadString(SecLpd, KeyFile, "");
    JetDirect = File.ReadBool(SecLpd, KeyJetDirect, false);
    // [PAGE] FREEFORM, from the markup, stands over the host's EMX.
    FreeForm = File.ReadString(SecLpd, KeyEmx, "");
    SpecialQueue =
        JobFiles::StartsExact(Queue, QueueGlobalAccess) || JobFiles::StartsExact(Queue, QueueOnlineFax);
    EgdText = File.ReadString(SecLpd, KeyEgd, SpecialQueue ? "Default" : "");
    StatCode = File.ReadString(SecWork, KeyStatCode, StatNone);
    while (StatCode.size() < 2)
        StatCode += ' ';
    // A special queue names its account folder: "ONLINEFAX\Default".
    if (SpecialQueue)
        EgdText = Queue.substr(0, Queue.find(':')) + "\\" + EgdText;
}

void TJdescBase::ReadOs400Section(const TPinFile& File) {
    // What stands for each [OS400] value the host did not send follows the
    // stream type: SCS, PCL from the host (AFP), or PCL sent to the raw port.
    const bool Pcl = StreamType == StreamPcl;
    const bool Raw = Pcl && JetDirect;
    const char* Scs = Pcl ? "*AFP" : "*SCS";
    HostJobName = Raw ? "*JetDirect" : Scs;
    HostJobUser = Raw ? "*JetDirect" : User;
    HostJobUsct = Raw ? "*JetDirect" : Scs;
    HostJobNumber = "000000";
    DeviceName.clear();
    DeviceType = Raw ? "*PCL" : Scs;
    ProgramName = Raw ? "*PCL" : Scs;
    HostFileName = Raw ? "*JetDirect" : SpoolFile;
    HostFileNumber = "0";
    FormType = Raw ? "*PCL" : Scs;
    UserData = Raw ? "*PCL" : (Pcl ? "DataTransform" : "NoAs400UserData");
    PrintText.clear();
    HostDateShort = Raw ? File.ReadString(SecWork, KeyLuaDateN, "") : "";
    HostDateLong = Raw ? File.ReadString(SecWork, KeyLuaDateL, "") : "";
    HostPages = 999999999;
    RangeStart = 1;
    RangeEnd = 999999999;
    HostOrient = 1;
    LinesPer10In = 60;
    CharsPer10In = 100;
    PageWidth = 19008;  // 13.2 inches
    PageHeight = 15840; // 11 inches

    ReadEntries(File, JdescReadsOs400);
    ExitProgram = File.ReadBool(SecOs400, KeyExitPgm, false);
    User = HostJobUser;
    SpoolFile = HostFileName;
}

void TJdescBase::ReadPageSection(const TPinFile& File) {
    ReadEntries(File, JdescReadsPage);
    FreeForm = File.ReadString(SecPage, KeyFreeForm, FreeForm);

    TStringList Sizes;
    File.ReadLines(Sizes, SecPage, KeySize, false);
    MaxFileSize = 0;
    for (const auto& Line : Sizes) {
        const int32_t Size = KvParseInt(Line).value_or(0);
        if (Size > MaxFileSize)
            MaxFileSize = Size;
    }
}

void TJdescBase::ReadBurstSection(const TPinFile& File) {
    ReadEntries(File, JdescReadsBurst);
    AddrBook = File.ReadString(SecWork, KeyAddrBook, "");
    HoldNoAddr = File.ReadInteger(SecWork, KeyHoldNoAddr, 0);
    Code = File.ReadString(SecWork, KeyCode, "");
    AddrBook = File.ReadString(SecBurst, KeyAddrBook, AddrBook);
    HoldNoAddr = File.ReadInteger(SecBurst, KeyHoldNoAddr, HoldNoAddr);
    Code = File.ReadString(SecBurst, KeyCode, Code);
    Brst = File.ReadString(SecBurst, KeyBrst, "");

    // A single blank marks a code assignment that found no code.
    if (File.ReadBool(SecWork, KeyAddrCodSet, false) && Code.empty())
        Code = " ";
    if (File.ReadBool(SecBurst, KeyAddrCodSet, false)) {
        if (Code.empty())
            Code = " ";
        if (Brst.empty())
            Brst = " ";
    }

    IsBurstPart = IsBurstPartFile(File);
    IsDuplicate = Duplicate > 0;
}

bool TJdescBase::IsBurstPartFile(const TPinFile& File) {
    return File.ReadInteger(SecBurst, KeySequence, -1) >= 0;
}

void TJdescBase::ReadStoreSection(const TPinFile& File) { ReadEntries(File, JdescReadsStore); }

void TJdescBase::ReadSentSection(const TPinFile& File) { ReadEntries(File, JdescReadsSent); }

void TJdescBase::ReadDestination(const TPinFile& File) {
    ReadEntries(File, JdescReadsDestination);
    DestSummary.clear();

    TStringList Lines;
    File.ReadLines(Lines, SecSent, KeyToAddr, false);
    for (size_t I = 0; I < Lines.size(); ++I) {
        if (I > 0)
            DestSummary += ';';
        DestSummary += Lines[I];
    }
    if (!Lines.empty())
        return;

    StoreType = File.ReadInteger(SecStore, KeyType, 0);
    if (StoreType != 0)
        DestSummary = File.ReadString(SecStore, KeyMain, "");
    // Archive folders below the base folder show by their marker.
    const auto Marked = [this](std::string_view Folder, std::string_view Marker) {
        if (!JobFiles::StartsExact(DestSummary, Folder))
            return;
        std::string Rest = DestSummary.substr(Folder.size());
        if (!Rest.empty())
            Rest.erase(0, 1);
        DestSummary = std::string(Marker) + Rest;
    };
    if (StoreType == 100)
        Marked(FContext.Base().Keep(), "*KEEP*");
    else if (StoreType == 102)
        Marked(FContext.Base().QueueHold(), "*SET*");
    else if (StoreType == 103)
        Marked(FContext.Base().QueueHold(), "*MERGE*");
    // A resolved store folder is a path: the list shows it as a text.
    if (StoreType != 0)
        DestSummary = KvTextOfFs(DestSummary);
}

void TJdescBase::ReadWarningSection(const TPinFile& File) {
    WarningCode = File.ReadInteger(SecWarning, KeyCode, 0);
    TStringList Warnings;
    File.ReadLines(Warnings, SecWarning, KeyTxt, false);
    WarningText = KvJoinLines(Warnings, "\r\n");
}

bool TJdescBase::ReadSummary() {
    const TPinFile File = JobControlFile(ConPath);
    if (!File.SectionExists(SecWork))
        return false;
    ReadLpdSection(File);
    ReadOs400Section(File);
    ReadPageSection(File);
    ReadBurstSection(File);
    ReadDestination(File);
    ReadWarningSection(File);
    return true;
}

void TJdescBase::KeepSetAsideValues(const TPinFile& SetAside, TPinFile& Out) {
    for (const std::string& Section : SetAside.ReadSections()) {
        if (KvSameText(Section, SecWork) || KvSameText(Section, SecError))
            continue;
        for (const std::string& Key : SetAside.ReadSection(Section))
            Out.WriteString(Section, Key, SetAside.ReadString(Section, Key, ""));
    }
}

void TJdescBase::ReadAll(const TPinFile& File) {
    ReadLpdSection(File);
    ReadOs400Section(File);
    ReadPageSection(File);
    ReadBurstSection(File);
    ReadStoreSection(File);
    ReadSentSection(File);
    ReadDestination(File);
    ReadWarningSection(File);
}

void TJdescBase::WriteSections(TPinFile& File) const {
    // Section by section: the fields their entries write, then the own rules.
    WriteEntries(File, SecLpd);
    File.WriteString(SecLpd, KeyUser, User);
    File.WriteString(SecLpd, KeyFile, SpoolFile);
    // A raw-port job and a host exit program are written only when set.
    if (JetDirect)
        File.WriteBool(SecLpd, KeyJetDirect, true);
    File.WriteString(SecLpd, KeyEmx, FreeForm);
    // The reader puts the special queue's account folder in front again.
    std::string Egd = EgdText;
    if (SpecialQueue) {
        const std::string Prefix = Queue.substr(0, Queue.find(':')) + "\\";
        if (JobFiles::StartsExact(Egd, Prefix))
            Egd.erase(0, Prefix.size());
    }
    File.WriteString(SecLpd, KeyEgd, Egd);

    WriteEntries(File, SecOs400);
    if (ExitProgram)
        File.WriteBool(SecOs400, KeyExitPgm, true);

    WriteEntries(File, SecWork);
    WriteJobState(File, StatCode);
    File.WriteString(SecWork, KeyAddrBook, AddrBook);
    File.WriteInteger(SecWork, KeyHoldNoAddr, HoldNoAddr);
    // A code of one blank is a code assignment that found no code.
    const bool NoCode = Code == " ";
    File.WriteString(SecWork, KeyCode, NoCode ? std::string() : Code);
    File.WriteBool(SecWork, KeyAddrCodSet, NoCode);

    WriteEntries(File, SecBurst);
    File.WriteString(SecBurst, KeyBrst, Brst == " " ? std::string() : Brst);
    if (Brst == " ")
        File.WriteBool(SecBurst, KeyAddrCodSet, true);

    WriteEntries(File, SecPage);
    File.WriteString(SecPage, KeyFreeForm, FreeForm);
    File.WriteLines(MaxFileSize > 0 ? TStringList{KvIntText(MaxFileSize)} : TStringList{}, SecPage, KeySize,
                    false);

    WriteEntries(File, SecStore);
    WriteEntries(File, SecSent);
}
