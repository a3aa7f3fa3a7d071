#pragma once
// The job control file <job>.Con: section and key names, status codes,
// error types and the other fixed values of its format.
//
// The control file is an INI text (TPinFile) that carries a job's whole
// state from step to step: [LPD] and [OS400] what the host sent, [WORK] the
// progress, [BURST] splitting and cloning, [PAGE] document and outputs,
// [STORE] archive copies, [SENT] mail, [ERROR] the last failure, [ENCRYPT]
// and [SIGN] document security, [SETS] the files of a mailed set, [LUA] the
// script's results. Every reader and writer of the file uses these names;
// none spells a section or key itself. Names are compared without regard to
// case, so a name shared by several sections is defined once.

#include <string_view>

// Sections, in the order a received job's file is created; the last five
// are appended when first written.
inline constexpr std::string_view SecLpd = "LPD";
inline constexpr std::string_view SecOs400 = "OS400";
inline constexpr std::string_view SecAnalysis = "ANALYSIS";
inline constexpr std::string_view SecWork = "WORK";
inline constexpr std::string_view SecBurst = "BURST";
inline constexpr std::string_view SecPage = "PAGE";
inline constexpr std::string_view SecStore = "STORE";
inline constexpr std::string_view SecSent = "SENT";
inline constexpr std::string_view SecError = "ERROR";
inline constexpr std::string_view SecEncrypt = "ENCRYPT";
inline constexpr std::string_view SecSign = "SIGN";
inline constexpr std::string_view SecSets = "SETS";
inline constexpr std::string_view SecLua = "LUA";
// [WARNING]: what a converted job went without (CODE, TXT01..), kept to its end.
inline constexpr std::string_view SecWarning = "WARNING";
// The codes of [WARNING]: a markup the job names that is not there, an
// address code that is not in its book, a workbook template the job names
// that is not there, copies the job asked for that were not printed. A
// workbook whose sheet was full is the scripting library's own
// LUADLL_ROWS_LEFT_OUT (1103).
inline constexpr int WarnMarkupMissing = 1101;
inline constexpr int WarnCodeNotInBook = 1102;
inline constexpr int WarnSheetTemplateMissing = 1104;
inline constexpr int WarnNotPrinted = 1105;
// A mail the server took for some recipients and refused for others.
inline constexpr int WarnRecipientRefused = 1106;
// A ZIP made without the password of the settings or the markup, which the
// job's ECZ=1 dropped.
inline constexpr int WarnZipPasswordDropped = 1107;
inline constexpr std::string_view TextZipPasswordDropped =
    "The ZIP has no password: the job's ECZ=1 asks for a ZIP without one, so the password of [ZIP] "
    "PASSWORD (markup or settings) is not used; EDZ=password gives the ZIP a password.";

// [LPD]: what the host sent.
inline constexpr std::string_view KeyHost = "HOST";
inline constexpr std::string_view KeyFile = "FILE";   // also [PAGE] FILE01.., [LUA] FILE
inline constexpr std::string_view KeyUser = "USER";   // also [ENCRYPT] USER, [LUA] USER
inline constexpr std::string_view KeyQueue = "QUEUE"; // also [LUA] QUEUE
inline constexpr std::string_view KeyLocal = "LOCAL";
inline constexpr std::string_view KeyOrgFile = "ORGFILE";
inline constexpr std::string_view KeyStreamType = "STREAMTYPE";
inline constexpr std::string_view KeyUsedPort = "USEDPORT";
inline constexpr std::string_view KeyJetDirect = "JETDIRECT";
inline constexpr std::string_view KeyDateL = "DATEL";
inline constexpr std::string_view KeyDateN = "DATEN"; // also [STORE] DATEN
inline constexpr std::string_view KeyDateS = "DATES";
inline constexpr std::string_view KeyService = "SERVICE";
inline constexpr std::string_view KeyVersion = "VERSION";
inline constexpr std::string_view KeyWinVers = "WINVERS";
inline constexpr std::string_view KeyEndLpdSection = "ENDLPDSECTION";

// [LPD] user-data tags: three characters beginning with E.
inline constexpr std::string_view KeyEca = "ECA";
inline constexpr std::string_view KeyEcp = "ECP";
inline constexpr std::string_view KeyEcr = "ECR";
inline constexpr std::string_view KeyEcx = "ECX";
inline constexpr std::string_view KeyEcz = "ECZ"; // may be scrambled
inline constexpr std::string_view KeyEdz = "EDZ"; // long name of ECZ
inline constexpr std::string_view KeyEdc = "EDC";
inline constexpr std::string_view KeyEdk = "EDK";
inline constexpr std::string_view KeyEdm = "EDM";
inline constexpr std::string_view KeyEdn = "EDN";
inline constexpr std::string_view KeyEdo = "EDO"; // also written "L"/"P" for LANDSCAPE/PORTRAIT queues
inline constexpr std::string_view KeyEdr = "EDR";
inline constexpr std::string_view KeyEds = "EDS";
inline constexpr std::string_view KeyEdt = "EDT";
// What stands for a password's value wherever a text holding one is shown,
// logged or stored in the clear.
inline constexpr std::string_view MaskedSecret = "********";
inline constexpr std::string_view KeyEem = "EEM"; // may be scrambled
inline constexpr std::string_view KeyEeu = "EEU"; // may be scrambled
inline constexpr std::string_view KeyEet = "EET";
inline constexpr std::string_view KeyEec = "EEC";
inline constexpr std::string_view KeyEgd = "EGD";
inline constexpr std::string_view KeyEma = "EMA";
inline constexpr std::string_view KeyEmb = "EMB";
inline constexpr std::string_view KeyEmf = "EMF";
inline constexpr std::string_view KeyEmh = "EMH";
inline constexpr std::string_view KeyEml = "EML";
inline constexpr std::string_view KeyEmn = "EMN";
inline constexpr std::string_view KeyEmr = "EMR";
inline constexpr std::string_view KeyEms = "EMS";
inline constexpr std::string_view KeyEmt = "EMT";
inline constexpr std::string_view KeyEmx = "EMX";
inline constexpr std::string_view KeyEna = "ENA";
inline constexpr std::string_view KeyEnu = "ENU";
inline constexpr std::string_view KeyEpc = "EPC";
inline constexpr std::string_view KeyEpn = "EPN";
inline constexpr std::string_view KeyEhn = "EHN";
inline constexpr std::string_view KeyEhp = "EHP";
// Every user-data tag the job knows by its short name; any other tag a host
// sends stays in [LPD], where no step reads it.
inline constexpr std::string_view UserDataTags[] = {
    KeyEca, KeyEcp, KeyEcr, KeyEcx, KeyEcz, KeyEdz, KeyEdc, KeyEdk, KeyEdm, KeyEdn, KeyEdo, KeyEdr,
    KeyEds, KeyEdt, KeyEem, KeyEeu, KeyEet, KeyEec, KeyEgd, KeyEma, KeyEmb, KeyEmf, KeyEmh, KeyEml,
    KeyEmn, KeyEmr, KeyEms, KeyEmt, KeyEmx, KeyEna, KeyEnu, KeyEpc, KeyEpn, KeyEhn, KeyEhp,
};

// Queue name prefixes that make a queue special (exact case, at the start).
inline constexpr std::string_view QueueGlobalAccess = "GLOBALACCESS:";
inline constexpr std::string_view QueueOnlineFax = "ONLINEFAX:";

// [OS400]: the IBM i spooled-file attributes.
inline constexpr std::string_view KeyDateShort = "DATESHORT";
inline constexpr std::string_view KeyDateLong = "DATELONG";
inline constexpr std::string_view KeyJobName = "JOBNAME";
inline constexpr std::string_view KeyJobUser = "JOBUSER";
inline constexpr std::string_view KeyJobUsct = "JOBUSCT";
inline constexpr std::string_view KeyJobNbr = "JOBNBR";
inline constexpr std::string_view KeyDevType = "DEVTYPE";
inline constexpr std::string_view KeyDevName = "DEVNAME";
inline constexpr std::string_view KeyPgmName = "PGMNAME";
inline constexpr std::string_view KeyFileName = "FILENAME";
inline constexpr std::string_view KeyFileNbr = "FILENBR";
inline constexpr std::string_view KeyFormType = "FORMTYPE";
inline constexpr std::string_view KeyUserData = "USERDATA";
inline constexpr std::string_view KeyPrintText = "PRINTTEXT";
inline constexpr std::string_view KeyPages = "PAGES"; // also [PAGE] PAGES
inline constexpr std::string_view KeyRangeStr = "RANGESTR";
inline constexpr std::string_view KeyRangeEnd = "RANGEEND";
inline constexpr std::string_view KeyExitPgm = "EXITPGM";
inline constexpr std::string_view KeyOrient = "ORIENT";
inline constexpr std::string_view KeyCpTenI = "CPTENI";
inline constexpr std::string_view KeyLpTenI = "LPTENI";
inline constexpr std::string_view KeyPageX = "PAGEX";
inline constexpr std::string_view KeyPageY = "PAGEY";
inline constexpr std::string_view KeyUserDefinedData = "USERDEFINEDDATA";
// [OS400] DATELONG of an attribute record whose date is not valid.
inline constexpr std::string_view IncorrectDateOs400 = "IncorrectDateOS400";

// [WORK]: the job's progress.
inline constexpr std::string_view KeyStatCode = "STATCODE";
inline constexpr std::string_view KeyCompleted = "COMPLETED";
inline constexpr std::string_view KeyCompletedN = "COMPLETEDN";
inline constexpr std::string_view KeyDebug = "DEBUG";
inline constexpr std::string_view KeyConvStarts = "CONVSTARTS";
// The job's script sat in a call that did not return when its conversion was
// given up: the next conversion fails the job.
inline constexpr std::string_view KeyScriptStuck = "SCRIPTSTUCK";
inline constexpr std::string_view KeyAddrBook = "ADDRBOOK";     // also [BURST], [LUA]
inline constexpr std::string_view KeyHoldNoAddr = "HOLDNOADDR"; // also [BURST]
inline constexpr std::string_view KeyAddrCodSet = "ADDRCODSET"; // also [BURST]
inline constexpr std::string_view KeyCode = "CODE";             // also [BURST], [ERROR], [WARNING]
inline constexpr std::string_view KeyDestDeft = "DESTDEFT";
inline constexpr std::string_view KeyRejectMark = "REJECTMARK";
inline constexpr std::string_view KeyLuaDateN = "LUADATEN";
inline constexpr std::string_view KeyLuaDateL = "LUADATEL";
// The job's identity (NewJobIdentity, jobs/JobFiles.h): given once when the
// job is received or made of another, kept for its life (a job finished
// again keeps it), never shared by another job, whatever number it carries.
// The marks of the files the job keeps name it.
inline constexpr std::string_view KeyJobId = "JOBID";

// [WORK] DEBUG: how far the conversion of a job got.
inline constexpr int DebugDescriptionBuilt = 1;
inline constexpr int DebugScriptApplied = 2;
inline constexpr int DebugAddressCode = 3;
inline constexpr int DebugResultsWritten = 5;

// [BURST]: splitting and cloning.
inline constexpr std::string_view KeyBrst = "BRST";
inline constexpr std::string_view KeyMailPerCode = "MAILPERCODE";
inline constexpr std::string_view KeyEndCode = "ENDCODE";
inline constexpr std::string_view KeyBegPage = "BEGPAGE";
inline constexpr std::string_view KeyEndPage = "ENDPAGE";
inline constexpr std::string_view KeySequence = "SEQUENCE";
inline constexpr std::string_view KeyDuplicate = "DUPLICATE";
inline constexpr std::string_view KeyFromJob = "FROMJOB";
inline constexpr std::string_view KeyWasBurst = "WASBURST";

// [PAGE]: document, outputs and printing.
inline constexpr std::string_view KeyDocName = "DOCNAME"; // also [LUA]
inline constexpr std::string_view KeyTitle = "TITLE";
inline constexpr std::string_view KeySubject = "SUBJECT";
inline constexpr std::string_view KeyAuthor = "AUTHOR"; // also [SIGN]
inline constexpr std::string_view KeyKeywords = "KEYWORDS";
inline constexpr std::string_view KeyPropSet = "PROPSET";
inline constexpr std::string_view KeyCompress = "COMPRESS";
inline constexpr std::string_view KeyCreatPdf = "CREATPDF";
inline constexpr std::string_view KeyCreatAsc = "CREATASC";
inline constexpr std::string_view KeyCreatRtf = "CREATRTF";
inline constexpr std::string_view KeyCreateExl = "CREATEEXL"; // also [LUA]
inline constexpr std::string_view KeyCreatZip = "CREATZIP";
inline constexpr std::string_view KeyExlTemplate = "EXLTEMPLATE"; // also [LUA]
inline constexpr std::string_view KeyZipPassword = "ZIPPASSWORD"; // also [LUA]
inline constexpr std::string_view KeyRasterLower = "RASTERLOWER";
inline constexpr std::string_view KeyRasterUpper = "RASTERUPPER";
inline constexpr std::string_view KeyAttachExt = "ATTACHEXT";
inline constexpr std::string_view KeyBookmkTxt = "BOOKMKTXT";
inline constexpr std::string_view KeyFreeForm = "FREEFORM";
inline constexpr std::string_view KeyPrinterName = "PRINTERNAME"; // also [LUA]
inline constexpr std::string_view KeyPrintCopies = "PRINTCOPIES"; // also [LUA]
inline constexpr std::string_view KeyPrintQuality = "PRINTQUALITY";
inline constexpr std::string_view KeyPrintParams = "PRINTPARAMS";
inline constexpr std::string_view KeyPrintError = "PRINTERROR";
inline constexpr std::string_view KeyPrintLookup = "PRINTLOOKUP";
inline constexpr std::string_view KeyPrintBook = "PRINTBOOK";
inline constexpr std::string_view KeyPrintNoAddr = "PRINTNOADDR";
inline constexpr std::string_view KeyExtract = "EXTRACT"; // EXTRACT01.., escaped
inline constexpr std::string_view KeyMarkup = "MARKUP";   // also [LUA]
inline constexpr std::string_view KeyMacroFile = "MACROFILE";
inline constexpr std::string_view KeyUserLogName = "USERLOGNAME"; // also [LUA]
inline constexpr std::string_view KeySize = "SIZE";               // SIZE01..
inline constexpr std::string_view KeyExists = "EXISTS";           // [PAGE], [STORE], [SENT]
// [PAGE] MARKUP of a job whose named markup could not be used.
inline constexpr std::string_view InvalidMarkupPrefix = "*invalid: ";

// [STORE]: archive copies.
inline constexpr std::string_view KeyMain = "MAIN";
inline constexpr std::string_view KeyType = "TYPE"; // also [ERROR], [SIGN]
inline constexpr std::string_view KeyCreateFolders = "CREATEFOLDERS";
inline constexpr std::string_view KeyMergeDupFiles = "MERGEDUPFILES";
inline constexpr std::string_view KeyRenameLatest = "RENAMELATEST";
inline constexpr std::string_view KeyGenerations = "GENERATIONS";
inline constexpr std::string_view KeyGenPrefix = "GENPREFIX";
inline constexpr std::string_view KeyNotifyUrl = "NOTIFYURL";
inline constexpr std::string_view KeyDate = "DATE";
inline constexpr std::string_view KeySaved = "SAVED"; // SAVED01..
// The identity of a keep under way: written before the keep step stores
// anything, erased with the keep results, so a keep cut short and taken up
// again knows the copies it made, and a job kept again makes new ones.
inline constexpr std::string_view KeyKeepId = "KEEPID";

// [SENT]: mail.
inline constexpr std::string_view KeyAddressType = "ADDRESSTYPE";
inline constexpr std::string_view KeyAddrSubType = "ADDRSUBTYPE";
inline constexpr std::string_view KeyFromAddress = "FROMADDRESS";
inline constexpr std::string_view KeyToAddr = "TOADDR"; // TOADDR01..
inline constexpr std::string_view KeyBcc = "BCC";
inline constexpr std::string_view KeyReceipt = "RECEIPT";
inline constexpr std::string_view KeyHold = "HOLD";
inline constexpr std::string_view KeyQuoteType = "QUOTETYPE";
inline constexpr std::string_view KeyMailSubject = "MAILSUBJECT"; // also [LUA]
inline constexpr std::string_view KeyMailBody = "MAILBODY";       // MAILBODY01.., escaped; also [LUA]
inline constexpr std::string_view KeyMaxAttSize = "MAXATTSIZE";
inline constexpr std::string_view KeySetDirectory = "SETDIRECTORY";
inline constexpr std::string_view KeyAlsoAttach = "ALSOATTACH";
inline constexpr std::string_view KeyAttached = "ATTACHED"; // ATTACHED01..
// The Message-ID of the job's mail, chosen before it is first sent, and the
// same once the server took the message: a job with both equal is not
// mailed again after a crash.
inline constexpr std::string_view KeyMessageId = "MESSAGEID";
inline constexpr std::string_view KeyMailedId = "MAILEDID";
inline constexpr std::string_view KeyResend = "RESEND"; // "1": a user sent the mail again after one went out

// [ERROR]: the job's last failure.
inline constexpr std::string_view KeyTxt = "TXT"; // TXT01.., [ERROR] and [WARNING]
inline constexpr std::string_view KeyText = "TEXT";
// [ERROR] TYPE: the stage that failed.
inline constexpr std::string_view ErrTypeLpd = "LPD";
inline constexpr std::string_view ErrTypeCvt = "CVT";
inline constexpr std::string_view ErrTypeSave = "SAVE";
inline constexpr std::string_view ErrTypeSmtp = "SMTP";

// [SETS]: JOB01 .. JOB99, "<job name> <file name>".
inline constexpr std::string_view KeyJob = "JOB";
inline constexpr int MaxSetsLines = 99;

// [ENCRYPT].
inline constexpr std::string_view KeyMaster = "MASTER";
inline constexpr std::string_view KeyPrint = "PRINT"; // also [LUA] PRINT01..
inline constexpr std::string_view KeyChange = "CHANGE";
inline constexpr std::string_view KeyCopy = "COPY";
inline constexpr std::string_view KeyFields = "FIELDS";
inline constexpr std::string_view KeyBit128 = "BIT128";
inline constexpr std::string_view KeyMaxPages = "MAXPAGES";

// [SIGN].
inline constexpr std::string_view KeySigning = "SIGNING";
inline constexpr std::string_view KeyContact = "CONTACT";
inline constexpr std::string_view KeyLocate = "LOCATE";
inline constexpr std::string_view KeyPage = "PAGE";
inline constexpr std::string_view KeyTop = "TOP";
inline constexpr std::string_view KeyLeft = "LEFT";
inline constexpr std::string_view KeyScale = "SCALE";

// [LUA]: the job script's results, written by the scripting library; RUN
// and PRINT are the engine's own.
inline constexpr std::string_view KeyRun = "RUN";
inline constexpr std::string_view KeyMailDestList = "MAILDESTLIST";
inline constexpr std::string_view KeyMailDestination = "MAILDESTINATION";
inline constexpr std::string_view KeyMailNotifyList = "MAILNOTIFYLIST";
inline constexpr std::string_view KeyMailNotify = "MAILNOTIFY";
inline constexpr std::string_view KeyMailNotifyAttach = "MAILNOTIFYATTACH";
inline constexpr std::string_view KeyMailNotifyNew = "MAILNOTIFYNEW";
inline constexpr std::string_view KeyMailFrom = "MAILFROM";
inline constexpr std::string_view KeyMailReceipt = "MAILRECEIPT";
inline constexpr std::string_view KeyMailHold = "MAILHOLD";
inline constexpr std::string_view KeyMailExtra = "MAILEXTRA";
inline constexpr std::string_view KeyDocTitle = "DOCTITLE";
inline constexpr std::string_view KeyDocSubject = "DOCSUBJECT";
inline constexpr std::string_view KeyDocAuthor = "DOCAUTHOR";
inline constexpr std::string_view KeyDocKeywords = "DOCKEYWORDS";
inline constexpr std::string_view KeyDocAddProperties = "DOCADDPROPERTIES";
inline constexpr std::string_view KeyDocEncryptOwner = "DOCENCRYPTOWNER";
// The owner password as the scripting library writes it; read as well as DOCENCRYPTOWNER.
inline constexpr std::string_view KeyDocEncryptMaster = "DOCENCRYPTMASTER";
inline constexpr std::string_view KeyDocEncryptUser = "DOCENCRYPTUSER";
inline constexpr std::string_view KeyDocEncrypt128 = "DOCENCRYPT128";
inline constexpr std::string_view KeyDocAllowPrint = "DOCALLOWPRINT";
inline constexpr std::string_view KeyDocAllowChange = "DOCALLOWCHANGE";
inline constexpr std::string_view KeyDocAllowCopy = "DOCALLOWCOPY";
inline constexpr std::string_view KeyDocAllowNotes = "DOCALLOWNOTES";
inline constexpr std::string_view KeyDocSignature = "DOCSIGNATURE";
inline constexpr std::string_view KeyCreatePdf = "CREATEPDF";
inline constexpr std::string_view KeyCreateAsc = "CREATEASC";
inline constexpr std::string_view KeyCreateRtf = "CREATERTF";
inline constexpr std::string_view KeyCreateZip = "CREATEZIP";
inline constexpr std::string_view KeyPclCmd = "PCLCMD"; // PCLCMD01..
inline constexpr std::string_view KeyMacroName = "MACRONAME";
inline constexpr std::string_view KeyMacro = "MACRO";
inline constexpr std::string_view KeyFreeFormText = "FREEFORMTEXT";
inline constexpr std::string_view KeyAttachExtensions = "ATTACHEXTENSIONS";
inline constexpr std::string_view KeyAfterFunction = "AFTERFUNCTION";
inline constexpr std::string_view KeyPrintParameters = "PRINTPARAMETERS";
inline constexpr std::string_view KeySkipAfterBurst = "SKIPAFTERBURST";
inline constexpr std::string_view KeyNoAddressAction = "NOADDRESSACTION";
inline constexpr std::string_view KeyNoAddressPrint = "NOADDRESSPRINT";
inline constexpr std::string_view KeyBurstCount = "BURSTCOUNT";
inline constexpr std::string_view KeyAddrCode = "ADDRCODE";
inline constexpr std::string_view KeyBurstText = "BURSTTEXT";
inline constexpr std::string_view KeyCloneTags = "CLONETAGS"; // CLONETAGS01..
inline constexpr std::string_view KeyCreateDate = "CREATEDATE";
inline constexpr std::string_view KeyUserLogDt = "USERLOGDT"; // USERLOGDT01..; not read
// Keys the scripting library writes and the engine does not read.
inline constexpr std::string_view KeyCreatePs = "CREATEPS";
inline constexpr std::string_view KeyPrintColor = "PRINTCOLOR";
inline constexpr std::string_view KeyPrintBin = "PRINTBIN";
inline constexpr std::string_view KeyMessageText = "MESSAGETEXT";
inline constexpr std::string_view KeyLuaBurst = "LUABURST";
inline constexpr std::string_view KeyCopyUserAttachment = "COPYUSERATTACHMENT";
inline constexpr std::string_view KeyMoveUserAttachment = "MOVEUSERATTACHMENT";

// [WORK] STATCODE: two characters, the state then the stage.
inline constexpr char StateFailed = '0';
inline constexpr char StateWaiting = '1';
inline constexpr char StateHeld = '2';
inline constexpr char StateDone = '3';
inline constexpr char StateCancelled = '8'; // cancelled before its mail went out
inline constexpr char StageConversion = 'C';
inline constexpr char StageKeep = 'K';
inline constexpr char StageMail = 'M';
inline constexpr char StageNotify = 'N'; // keep with a notification mail
inline constexpr char StageReceive = 'R';

inline constexpr std::string_view StatConvWaiting = "1C"; // received, or a new burst part or clone
inline constexpr std::string_view StatConvDone = "3C";    // converted, no further stage
inline constexpr std::string_view StatKeepWaiting = "1K";
inline constexpr std::string_view StatNotifyWaiting = "1N"; // keep, a notification mail follows
inline constexpr std::string_view StatNotifyHeld = "2N";
inline constexpr std::string_view StatKeepDone = "3K";
inline constexpr std::string_view StatMailWaiting = "1M";
inline constexpr std::string_view StatMailHeld = "2M"; // mail held in Queue/Hold
inline constexpr std::string_view StatMailDone = "3M";
inline constexpr std::string_view StatNotifyDone = "3N";
inline constexpr std::string_view StatRecvFailed = "0R";
inline constexpr std::string_view StatConvFailed = "0C";
inline constexpr std::string_view StatKeepFailed = "0K";
inline constexpr std::string_view StatMailFailed = "0M";
inline constexpr std::string_view StatNotifyFailed = "0N";
// STATCODE of a file that has none.
inline constexpr std::string_view StatNone = "  ";

// Job errors held as (code, text) on the description that met them.
inline constexpr int ErrNoControlData = 999;
// A control file that a start of the engine found but cannot take (no
// [WORK] section, or not readable): the job fails with this code and text
// and is kept with all its files in Queue/Final, the control file's bytes
// beside them as <job>.Bad.
inline constexpr int ErrControlUnreadable = 999;
inline constexpr const char* TextControlUnreadable =
    "The job's control file could not be read when the engine started again: the job is kept as it "
    "was, its control file as .Bad.";
inline constexpr std::string_view TextNoControlData = "No control data";
inline constexpr int ErrControlNotMoved = 7777;
// A document the conversion made for the job's mail that is gone: the mail
// cannot be sent (the mail step's 102), not without it.
inline constexpr int ErrDocumentMissing = 102;
inline constexpr std::string_view TextDocumentMissing =
    " is missing, and the mail does not go without the job's document.";
inline constexpr int ErrDbNotOpened = 9998;
