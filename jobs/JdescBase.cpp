#include "jobs/JdescBase.h"

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "jobs/JobLock.h"
#include "spool/ScsStream.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

TJdescBase::TJdescBase(TEngineContext& Context, std::string Path)
    : ConPath(std::move(Path)), FContext(Context) {
    JobName = KvChangeExtension(KvFileNameOf(ConPath), "");
}

TJdescBase::~TJdescBase() = default;

void TJdescBase::ReadLpdSection(const TPinFile& File) {
    Host = File.ReadString(SecLpd, KeyHost, "");
    Queue = File.ReadString(SecLpd, KeyQueue, "");
    Local = File.ReadString(SecLpd, KeyLocal, "");
    SpoolFile = File.ReadString(SecLpd, KeyFile, "");
    User = File.ReadString(SecLpd, KeyUser, "");
    SpecialQueue =
        JobFiles::StartsExact(Queue, QueueGlobalAccess) || JobFiles::StartsExact(Queue, QueueOnlineFax);
    DateLong = File.ReadString(SecLpd, KeyDateL, "");
    DateNum = File.ReadString(SecLpd, KeyDateN, "");
    DateShort = File.ReadString(SecLpd, KeyDateS, "");
    StreamType = File.ReadString(SecLpd, KeyStreamType, "");
    JetDirect = File.ReadBool(SecLpd, KeyJetDirect, false);
    Orientation = File.ReadString(SecLpd, KeyEdo, "");
    EdrFlag = File.ReadBool(SecLpd, KeyEdr, false);
    EgdText = File.ReadString(SecLpd, KeyEgd, SpecialQueue ? "Default" : "");
    Language = KvParseInt(File.ReadString(SecLpd, KeyEml, "0")).value_or(0);
    FreeForm = File.ReadString(SecLpd, KeyEmx, "");
    StatCode = File.ReadString(SecWork, KeyStatCode, StatNone);
    while (StatCode.size() < 2)
        StatCode += ' ';
    // A special queue names its account folder: "ONLINEFAX\Default".
    if (SpecialQueue)
        EgdText = Queue.substr(0, Queue.find(':')) + "\\" + EgdText;
}

void TJdescBase::ReadOs400Section(const TPinFile& File) {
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
    ExitProgram = false;
    HostOrient = 1;
    LinesPer10In = 60;
    CharsPer10In = 100;
    PageWidth = 19008;  // 13.2 inches
    PageHeight = 15840; // 11 inches

    HostJobName = File.ReadString(SecOs400, KeyJobName, HostJobName);
    HostJobUser = File.ReadString(SecOs400, KeyJobUser, HostJobUser);
    HostJobUsct = File.ReadString(SecOs400, KeyJobUsct, HostJobUsct);
    HostJobNumber = File.ReadString(SecOs400, KeyJobNbr, HostJobNumber);
    DeviceName = File.ReadString(SecOs400, KeyDevName, DeviceName);
    DeviceType = File.ReadString(SecOs400, KeyDevType, DeviceType);
    ProgramName = File.ReadString(SecOs400, KeyPgmName, ProgramName);
    HostFileName = File.ReadString(SecOs400, KeyFileName, HostFileName);
    HostFileNumber = File.ReadString(SecOs400, KeyFileNbr, HostFileNumber);
    FormType = File.ReadString(SecOs400, KeyFormType, FormType);
    UserData = File.ReadString(SecOs400, KeyUserData, UserData);
    PrintText = File.ReadString(SecOs400, KeyPrintText, PrintText);
    HostDateShort = File.ReadString(SecOs400, KeyDateShort, HostDateShort);
    HostDateLong = File.ReadString(SecOs400, KeyDateLong, HostDateLong);
    HostPages = File.ReadInteger(SecOs400, KeyPages, HostPages);
    RangeStart = File.ReadInteger(SecOs400, KeyRangeStr, RangeStart);
    RangeEnd = File.ReadInteger(SecOs400, KeyRangeEnd, RangeEnd);
    ExitProgram = File.ReadBool(SecOs400, KeyExitPgm, ExitProgram);
    HostOrient = File.ReadInteger(SecOs400, KeyOrient, HostOrient);
    CharsPer10In = File.ReadInteger(SecOs400, KeyCpTenI, CharsPer10In);
    LinesPer10In = File.ReadInteger(SecOs400, KeyLpTenI, LinesPer10In);
    PageWidth = File.ReadInteger(SecOs400, KeyPageX, PageWidth);
    PageHeight = File.ReadInteger(SecOs400, KeyPageY, PageHeight);

    User = HostJobUser;
    SpoolFile = HostFileName;
}

void TJdescBase::ReadPageSection(const TPinFile& File) {
    CreatePdf = File.ReadBool(SecPage, KeyCreatPdf, false);
    CreateAsc = File.ReadBool(SecPage, KeyCreatAsc, false);
    CreateRtf = File.ReadBool(SecPage, KeyCreatRtf, false);
    CreateExl = File.ReadBool(SecPage, KeyCreateExl, false);
    CreateZip = File.ReadBool(SecPage, KeyCreatZip, false);
    PropSet = File.ReadBool(SecPage, KeyPropSet, false);
    PageCount = File.ReadInteger(SecPage, KeyPages, 0);
    OutputFiles = File.ReadText(SecPage, KeyFile, false);
    AttachExt = File.ReadString(SecPage, KeyAttachExt, "");
    FreeForm = File.ReadString(SecPage, KeyFreeForm, FreeForm);
    BookmarkText = File.ReadString(SecPage, KeyBookmkTxt, "");
    PrintLookup = File.ReadString(SecPage, KeyPrintLookup, "");
    PrintBook = File.ReadString(SecPage, KeyPrintBook, "");
    PrintNoAddr = File.ReadBool(SecPage, KeyPrintNoAddr, false);
    PrinterName = File.ReadString(SecPage, KeyPrinterName, "");
    PrintCopies = File.ReadInteger(SecPage, KeyPrintCopies, 0);
    PrintQuality = File.ReadInteger(SecPage, KeyPrintQuality, 0);
    PrintParams = File.ReadString(SecPage, KeyPrintParams, "");
    PrintError = File.ReadString(SecPage, KeyPrintError, "");
    MacroFile = File.ReadString(SecPage, KeyMacroFile, "");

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

    MailPerCode = File.ReadBool(SecBurst, KeyMailPerCode, false);
    EndCode = File.ReadBool(SecBurst, KeyEndCode, true);
    BegPage = File.ReadInteger(SecBurst, KeyBegPage, 0);
    EndPage = File.ReadInteger(SecBurst, KeyEndPage, 0);
    Sequence = File.ReadInteger(SecBurst, KeySequence, -1);
    IsBurstPart = IsBurstPartFile(File);
    Duplicate = File.ReadInteger(SecBurst, KeyDuplicate, 0);
    IsDuplicate = Duplicate > 0;
    FromJob = File.ReadString(SecBurst, KeyFromJob, "");
    WasBurst = File.ReadBool(SecBurst, KeyWasBurst, false);
}

bool TJdescBase::IsBurstPartFile(const TPinFile& File) {
    return File.ReadInteger(SecBurst, KeySequence, -1) >= 0;
}

void TJdescBase::ReadStoreSection(const TPinFile& File) {
    Markup = File.ReadString(SecPage, KeyMarkup, "");
    DocName = File.ReadString(SecPage, KeyDocName, "");
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
    Mail.Hold = File.ReadBool(SecSent, KeyHold, false);
    StoreMain = File.ReadString(SecStore, KeyMain, "");
    StoreType = File.ReadInteger(SecStore, KeyType, 0);
    StoreDate = File.ReadString(SecStore, KeyDate, "");
    CreateFolders = File.ReadBool(SecStore, KeyCreateFolders, true);
    MergeDupFiles = File.ReadBool(SecStore, KeyMergeDupFiles, false);
    RenameLatest = File.ReadBool(SecStore, KeyRenameLatest, true);
    Generations = File.ReadInteger(SecStore, KeyGenerations, 999);
    GenPrefix = File.ReadString(SecStore, KeyGenPrefix, "");
    NotifyUrl = File.ReadString(SecStore, KeyNotifyUrl, "");
}

void TJdescBase::ReadSentSection(const TPinFile& File) {
    Markup = File.ReadString(SecPage, KeyMarkup, "");
    DocName = File.ReadString(SecPage, KeyDocName, "");
    AddressType = File.ReadInteger(SecSent, KeyAddressType, 0);
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
    Mail.From = File.ReadString(SecSent, KeyFromAddress, "");
    ToAddr = File.ReadText(SecSent, KeyToAddr, false);
    Mail.Bcc = File.ReadInteger(SecSent, KeyBcc, 0) != 0;
    Mail.Receipt = File.ReadInteger(SecSent, KeyReceipt, 0) != 0;
    Mail.Hold = File.ReadBool(SecSent, KeyHold, false);
    Mail.QuoteType = File.ReadInteger(SecSent, KeyQuoteType, 0);
    Mail.Subject = File.ReadString(SecSent, KeyMailSubject, "");
    Mail.Body = File.ReadText(SecSent, KeyMailBody, true);
    Mail.MaxAttSize = File.ReadInteger(SecSent, KeyMaxAttSize, 0);
    SetDirectory = File.ReadString(SecSent, KeySetDirectory, "");
    Mail.AlsoAttach = File.ReadBool(SecSent, KeyAlsoAttach, false);
}

void TJdescBase::ReadDestination(const TPinFile& File) {
    AddressType = File.ReadInteger(SecSent, KeyAddressType, 0);
    AddrSubType = File.ReadInteger(SecSent, KeyAddrSubType, 0);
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
}

void TJdescBase::ReadWarningSection(const TPinFile& File) {
    WarningCode = File.ReadInteger(SecWarning, KeyCode, 0);
    TStringList Warnings;
    File.ReadLines(Warnings, SecWarning, KeyTxt, false);
    WarningText = KvJoinLines(Warnings, "\r\n");
}

bool TJdescBase::ReadSummary() {
    const TPinFile File(ConPath);
    if (!File.SectionExists(SecWork)) {
        KvDeleteFileQuietly(ConPath);
        return false;
    }
    ReadLpdSection(File);
    ReadOs400Section(File);
    ReadPageSection(File);
    ReadBurstSection(File);
    ReadDestination(File);
    ReadWarningSection(File);
    return true;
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
    File.WriteString(SecLpd, KeyHost, Host);
    File.WriteString(SecLpd, KeyFile, SpoolFile);
    File.WriteString(SecLpd, KeyUser, User);
    File.WriteString(SecLpd, KeyQueue, Queue);
    File.WriteString(SecLpd, KeyLocal, Local);
    File.WriteString(SecLpd, KeyStreamType, StreamType);
    if (JetDirect)
        File.WriteBool(SecLpd, KeyJetDirect, true);
    File.WriteString(SecLpd, KeyEdo, Orientation);
    File.WriteBool(SecLpd, KeyEdr, EdrFlag);
    // The reader puts the special queue's account folder in front again.
    std::string Egd = EgdText;
    if (SpecialQueue) {
        const std::string Prefix = Queue.substr(0, Queue.find(':')) + "\\";
        if (JobFiles::StartsExact(Egd, Prefix))
            Egd.erase(0, Prefix.size());
    }
    File.WriteString(SecLpd, KeyEgd, Egd);
    File.WriteInteger(SecLpd, KeyEml, Language);
    File.WriteString(SecLpd, KeyEmx, FreeForm);
    File.WriteString(SecLpd, KeyDateL, DateLong);
    File.WriteString(SecLpd, KeyDateN, DateNum);
    File.WriteString(SecLpd, KeyDateS, DateShort);

    File.WriteString(SecOs400, KeyDateShort, HostDateShort);
    File.WriteString(SecOs400, KeyDateLong, HostDateLong);
    File.WriteString(SecOs400, KeyJobName, HostJobName);
    File.WriteString(SecOs400, KeyJobUser, HostJobUser);
    File.WriteString(SecOs400, KeyJobUsct, HostJobUsct);
    File.WriteString(SecOs400, KeyJobNbr, HostJobNumber);
    File.WriteString(SecOs400, KeyDevType, DeviceType);
    File.WriteString(SecOs400, KeyDevName, DeviceName);
    File.WriteString(SecOs400, KeyPgmName, ProgramName);
    File.WriteString(SecOs400, KeyFileName, HostFileName);
    File.WriteString(SecOs400, KeyFileNbr, HostFileNumber);
    File.WriteString(SecOs400, KeyFormType, FormType);
    File.WriteString(SecOs400, KeyUserData, UserData);
    File.WriteString(SecOs400, KeyPrintText, PrintText);
    File.WriteInteger(SecOs400, KeyPages, HostPages);
    File.WriteInteger(SecOs400, KeyRangeStr, RangeStart);
    File.WriteInteger(SecOs400, KeyRangeEnd, RangeEnd);
    if (ExitProgram)
        File.WriteBool(SecOs400, KeyExitPgm, true);
    File.WriteInteger(SecOs400, KeyOrient, HostOrient);
    File.WriteInteger(SecOs400, KeyCpTenI, CharsPer10In);
    File.WriteInteger(SecOs400, KeyLpTenI, LinesPer10In);
    File.WriteInteger(SecOs400, KeyPageX, PageWidth);
    File.WriteInteger(SecOs400, KeyPageY, PageHeight);

    File.WriteString(SecWork, KeyStatCode, StatCode);
    File.WriteString(SecWork, KeyAddrBook, AddrBook);
    File.WriteInteger(SecWork, KeyHoldNoAddr, HoldNoAddr);
    // A code of one blank is a code assignment that found no code.
    const bool NoCode = Code == " ";
    File.WriteString(SecWork, KeyCode, NoCode ? std::string() : Code);
    File.WriteBool(SecWork, KeyAddrCodSet, NoCode);
    File.WriteString(SecBurst, KeyBrst, Brst == " " ? std::string() : Brst);
    if (Brst == " ")
        File.WriteBool(SecBurst, KeyAddrCodSet, true);
    File.WriteBool(SecBurst, KeyMailPerCode, MailPerCode);
    File.WriteBool(SecBurst, KeyEndCode, EndCode);
    File.WriteInteger(SecBurst, KeyBegPage, BegPage);
    File.WriteInteger(SecBurst, KeyEndPage, EndPage);
    File.WriteInteger(SecBurst, KeySequence, Sequence);
    File.WriteInteger(SecBurst, KeyDuplicate, Duplicate);
    File.WriteString(SecBurst, KeyFromJob, FromJob);
    File.WriteBool(SecBurst, KeyWasBurst, WasBurst);

    File.WriteString(SecPage, KeyDocName, DocName);
    File.WriteBool(SecPage, KeyPropSet, PropSet);
    File.WriteBool(SecPage, KeyCreatPdf, CreatePdf);
    File.WriteBool(SecPage, KeyCreatAsc, CreateAsc);
    File.WriteBool(SecPage, KeyCreatRtf, CreateRtf);
    File.WriteBool(SecPage, KeyCreateExl, CreateExl);
    File.WriteBool(SecPage, KeyCreatZip, CreateZip);
    File.WriteString(SecPage, KeyAttachExt, AttachExt);
    File.WriteString(SecPage, KeyBookmkTxt, BookmarkText);
    File.WriteString(SecPage, KeyFreeForm, FreeForm);
    File.WriteInteger(SecPage, KeyPages, PageCount);
    File.WriteString(SecPage, KeyPrinterName, PrinterName);
    File.WriteInteger(SecPage, KeyPrintCopies, PrintCopies);
    File.WriteInteger(SecPage, KeyPrintQuality, PrintQuality);
    File.WriteString(SecPage, KeyPrintParams, PrintParams);
    File.WriteString(SecPage, KeyPrintError, PrintError);
    File.WriteString(SecPage, KeyPrintLookup, PrintLookup);
    File.WriteString(SecPage, KeyPrintBook, PrintBook);
    File.WriteBool(SecPage, KeyPrintNoAddr, PrintNoAddr);
    File.WriteString(SecPage, KeyMarkup, Markup);
    File.WriteString(SecPage, KeyMacroFile, MacroFile);
    File.WriteText(SecPage, KeyFile, OutputFiles, false);
    File.WriteLines(MaxFileSize > 0 ? TStringList{KvIntText(MaxFileSize)} : TStringList{}, SecPage, KeySize,
                    false);

    WriteStoreOptions(File, StoreMain, StoreType);
    File.WriteString(SecStore, KeyDate, StoreDate);

    File.WriteInteger(SecSent, KeyAddressType, AddressType);
    File.WriteInteger(SecSent, KeyAddrSubType, AddrSubType);
    File.WriteString(SecSent, KeyFromAddress, Mail.From);
    File.WriteText(SecSent, KeyToAddr, ToAddr, false);
    File.WriteBool(SecSent, KeyBcc, Mail.Bcc);
    File.WriteBool(SecSent, KeyReceipt, Mail.Receipt);
    File.WriteBool(SecSent, KeyHold, Mail.Hold);
    File.WriteInteger(SecSent, KeyQuoteType, Mail.QuoteType);
    File.WriteString(SecSent, KeyMailSubject, Mail.Subject);
    File.WriteText(SecSent, KeyMailBody, Mail.Body, true);
    File.WriteInteger(SecSent, KeyMaxAttSize, Mail.MaxAttSize);
    File.WriteString(SecSent, KeySetDirectory, SetDirectory);
    File.WriteBool(SecSent, KeyAlsoAttach, Mail.AlsoAttach);
}

void TJdescBase::WriteStoreOptions(TPinFile& File, std::string_view Main, int Type) const {
    File.WriteString(SecStore, KeyMain, Main);
    File.WriteInteger(SecStore, KeyType, Type);
    File.WriteBool(SecStore, KeyCreateFolders, CreateFolders);
    File.WriteBool(SecStore, KeyMergeDupFiles, MergeDupFiles);
    File.WriteBool(SecStore, KeyRenameLatest, RenameLatest);
    File.WriteInteger(SecStore, KeyGenerations, Generations);
    File.WriteString(SecStore, KeyGenPrefix, GenPrefix);
    File.WriteString(SecStore, KeyNotifyUrl, NotifyUrl);
}
