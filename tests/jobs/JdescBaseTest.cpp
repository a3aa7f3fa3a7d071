#include "jobs/JdescBase.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/support/TestSupport.h"

namespace {

// A description read from control-file text, all sections.
struct TRead {
    KvTempDir Dir;
    TEngineContext Context{Dir.Root()};
    TJdescBase Job;
    explicit TRead(std::string_view Text) : Job(Context, Dir.Write("Queue/Work/LP000123.Con", Text)) {
        Job.ReadAll(TPinFile(Job.ConPath));
    }
};

} // namespace

TEST(JdescBase, ConstructionReadsNothing) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    TJdescBase Job(Context, Dir.Path("Queue/Work/LP000123.Con"));
    EXPECT_EQ(Job.JobName, "LP000123");
    EXPECT_EQ(Job.MacroNumber, -2);
    EXPECT_EQ(Job.ErrorCode, 0);
    EXPECT_FALSE(Job.Locked);
    EXPECT_EQ(Job.StatCode, "");
}

TEST(JdescBase, WorkSectionAloneGivesEveryDefault) {
    TRead R("[WORK]\r\nDEBUG=1\r\n");
    const TJdescBase& J = R.Job;
    EXPECT_EQ(J.StatCode, "  ");
    EXPECT_EQ(J.EgdText, "");
    EXPECT_FALSE(J.SpecialQueue);
    EXPECT_EQ(J.Language, 0);
    // SCS defaults of [OS400]
    EXPECT_EQ(J.HostJobName, "*SCS");
    EXPECT_EQ(J.HostJobUsct, "*SCS");
    EXPECT_EQ(J.HostJobNumber, "000000");
    EXPECT_EQ(J.DeviceType, "*SCS");
    EXPECT_EQ(J.ProgramName, "*SCS");
    EXPECT_EQ(J.HostFileNumber, "0");
    EXPECT_EQ(J.FormType, "*SCS");
    EXPECT_EQ(J.UserData, "NoAs400UserData");
    EXPECT_EQ(J.HostPages, 999999999);
    EXPECT_EQ(J.RangeStart, 1);
    EXPECT_EQ(J.RangeEnd, 999999999);
    EXPECT_EQ(J.HostOrient, 1);
    EXPECT_EQ(J.LinesPer10In, 60);
    EXPECT_EQ(J.CharsPer10In, 100);
    EXPECT_EQ(J.PageWidth, 19008);
    EXPECT_EQ(J.PageHeight, 15840);
    // [BURST], [STORE], [SENT]
    EXPECT_EQ(J.Sequence, -1);
    EXPECT_FALSE(J.IsBurstPart);
    EXPECT_TRUE(J.EndCode);
    EXPECT_EQ(J.Code, "");
    EXPECT_TRUE(J.CreateFolders);
    EXPECT_TRUE(J.RenameLatest);
    EXPECT_EQ(J.Generations, 999);
    EXPECT_EQ(J.MaxFileSize, 0);
    EXPECT_EQ(J.DestSummary, "");
}

TEST(JdescBase, StatusCodeIsPaddedToTwo) {
    TRead R("[WORK]\r\nSTATCODE=1\r\n");
    EXPECT_EQ(R.Job.StatCode, "1 ");
}

struct QueueCase {
    const char* Name;
    std::string Lpd;
    bool Special;
    std::string Egd;
};

TEST(JdescBase, SpecialQueues) {
    const QueueCase Cases[] = {
        {"online fax without EGD", "QUEUE=ONLINEFAX:Sales\r\n", true, "ONLINEFAX\\Default"},
        {"online fax with EGD", "QUEUE=ONLINEFAX:Sales\r\nEGD=Acct7\r\n", true, "ONLINEFAX\\Acct7"},
        {"global access", "QUEUE=GLOBALACCESS:X\r\n", true, "GLOBALACCESS\\Default"},
        {"lower case is not special", "QUEUE=onlinefax:Sales\r\n", false, ""},
        {"plain queue with EGD", "QUEUE=PRT01\r\nEGD=Acct7\r\n", false, "Acct7"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRead R("[LPD]\r\n" + C.Lpd + "[WORK]\r\nSTATCODE=1C\r\n");
        EXPECT_EQ(R.Job.SpecialQueue, C.Special);
        EXPECT_EQ(R.Job.EgdText, C.Egd);
    }
}

struct StreamCase {
    const char* Name;
    std::string Lpd;
    const char* JobName;
    const char* JobUser;
    const char* DeviceType;
    const char* UserData;
    const char* HostFile;
};

TEST(JdescBase, Os400DefaultsFollowTheStreamType) {
    const StreamCase Cases[] = {
        {"SCS", "STREAMTYPE=EBC400\r\n", "*SCS", "ALICE", "*SCS", "NoAs400UserData", "QSYSPRT"},
        {"PCL400 takes SCS defaults", "STREAMTYPE=PCL400\r\n", "*SCS", "ALICE", "*SCS", "NoAs400UserData",
         "QSYSPRT"},
        {"PCL", "STREAMTYPE=PCL\r\n", "*AFP", "ALICE", "*AFP", "DataTransform", "QSYSPRT"},
        {"PCL raw port", "STREAMTYPE=PCL\r\nJETDIRECT=1\r\n", "*JetDirect", "*JetDirect", "*PCL", "*PCL",
         "*JetDirect"},
        {"type compared exactly", "STREAMTYPE=pcl\r\nJETDIRECT=1\r\n", "*SCS", "ALICE", "*SCS",
         "NoAs400UserData", "QSYSPRT"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRead R("[LPD]\r\nUSER=ALICE\r\nFILE=QSYSPRT\r\n" + C.Lpd + "[WORK]\r\nLUADATEN=20260101120000\r\n");
        EXPECT_EQ(R.Job.HostJobName, C.JobName);
        EXPECT_EQ(R.Job.HostJobUser, C.JobUser);
        EXPECT_EQ(R.Job.DeviceType, C.DeviceType);
        EXPECT_EQ(R.Job.UserData, C.UserData);
        EXPECT_EQ(R.Job.User, R.Job.HostJobUser);
        EXPECT_EQ(R.Job.SpoolFile, C.HostFile);
    }
}

TEST(JdescBase, RawPortPclTakesScriptDates) {
    TRead R("[LPD]\r\nSTREAMTYPE=PCL\r\nJETDIRECT=1\r\n"
            "[WORK]\r\nLUADATEN=20260101120000\r\nLUADATEL=Thursday, January 01, 2026\r\n");
    EXPECT_EQ(R.Job.HostDateShort, "20260101120000");
    EXPECT_EQ(R.Job.HostDateLong, "Thursday, January 01, 2026");
}

TEST(JdescBase, Os400ValuesReplaceLpdUserAndFile) {
    TRead R("[LPD]\r\nUSER=ALICE\r\nFILE=QSYSPRT\r\n[OS400]\r\nJOBUSER=BOB\r\nFILENAME=INVOICE\r\n"
            "PAGES=12\r\nEXITPGM=1\r\n[WORK]\r\n");
    EXPECT_EQ(R.Job.User, "BOB");
    EXPECT_EQ(R.Job.SpoolFile, "INVOICE");
    EXPECT_EQ(R.Job.HostJobNumber, "000000");
    EXPECT_EQ(R.Job.HostPages, 12);
    EXPECT_TRUE(R.Job.ExitProgram);
}

TEST(JdescBase, BurstSection) {
    struct Case {
        const char* Name;
        std::string Text;
        std::string Code, Brst;
        int Sequence;
        bool Part;
    };
    const Case Cases[] = {
        {"no code assigned", "[WORK]\r\nADDRCODSET=1\r\n", " ", "", -1, false},
        {"burst code not found", "[WORK]\r\n[BURST]\r\nADDRCODSET=1\r\n", " ", " ", -1, false},
        {"burst overrides work", "[WORK]\r\nCODE=W1\r\n[BURST]\r\nCODE=B1\r\nSEQUENCE=0\r\n", "B1", "", 0,
         true},
        {"work code stays", "[WORK]\r\nCODE=W1\r\nADDRCODSET=1\r\n", "W1", "", -1, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRead R(C.Text);
        EXPECT_EQ(R.Job.Code, C.Code);
        EXPECT_EQ(R.Job.Brst, C.Brst);
        EXPECT_EQ(R.Job.Sequence, C.Sequence);
        EXPECT_EQ(R.Job.IsBurstPart, C.Part);
    }
}

TEST(JdescBase, PageSizesGiveTheLargest) {
    TRead R("[WORK]\r\n[PAGE]\r\nSIZE01=120\r\nSIZE02=x12\r\nSIZE03=4000\r\nFILE01=a.pdf\r\n"
            "FILE02=a%20b.txt\r\n");
    EXPECT_EQ(R.Job.MaxFileSize, 4000);
    EXPECT_EQ(R.Job.OutputFiles, "a.pdf\r\na%20b.txt\r\n"); // not decoded
}

TEST(JdescBase, FreeFormFromPageOverLpd) {
    TRead A("[LPD]\r\nEMX=from host\r\n[WORK]\r\n");
    EXPECT_EQ(A.Job.FreeForm, "from host");
    TRead B("[LPD]\r\nEMX=from host\r\n[WORK]\r\n[PAGE]\r\nFREEFORM=from markup\r\n");
    EXPECT_EQ(B.Job.FreeForm, "from markup");
}

TEST(JdescBase, SentSectionDecodesOnlyTheBody) {
    TRead R("[WORK]\r\n[SENT]\r\nTOADDR01=a%40b\r\nTOADDR02=c@d\r\nMAILBODY01=Hello+world%21\r\n"
            "MAILBODY02=\r\nMAILBODY03=Bye\r\nBCC=5\r\nRECEIPT=0\r\n");
    EXPECT_EQ(R.Job.ToAddr, "a%40b\r\nc@d\r\n");
    EXPECT_EQ(R.Job.Mail.Body, "Hello world!\r\n\r\nBye\r\n");
    EXPECT_TRUE(R.Job.Mail.Bcc);
    EXPECT_FALSE(R.Job.Mail.Receipt);
    EXPECT_EQ(R.Job.DestSummary, "a%40b;c@d");
}

TEST(JdescBase, PasswordTagsAreMaskedWhereverTheyAreShown) {
    struct TCase {
        const char* In;
        const char* Out;
    };
    // Tags in a queue name or user-defined data, found as ParseTags finds them.
    const TCase Tags[] = {
        {"PRT01 EEU=alice EEM=pw1 EDO=L", "PRT01 EEU=******** EEM=******** EDO=L"},
        {"PRT01 eem=pw1", "PRT01 eem=********"},
        {"ECZ=1 EDO=P", "ECZ=1 EDO=P"}, // a one-character ECZ is a switch
        {"ECZ=pdfpw EDZ=other", "ECZ=******** EDZ=********"},
        {"PRT01 EEM=pw1 x=y", "PRT01 EEM=********"}, // the value runs to the next tag
        {"PRT01XEEM=pw1", "PRT01XEEM=pw1"},          // no tag: not at a word's start
        {"PRT01", "PRT01"},
        // Blanks around "=", control characters before a tag, a "=" inside a value.
        {"PRT01 EEU = alice EEM =pw1 EDO=L", "PRT01 EEU =******** EEM =******** EDO=L"},
        {"EEU =alice", "EEU =********"},
        {"PRT01\bEEU=alice\n", "PRT01\bEEU=********\n"},
        {"PRT01\tEEM\t=\tpw1", "PRT01\tEEM\t=********"},
        {"PRT01 EMS=a=b EEU=alice", "PRT01 EMS=a=b EEU=********"},
        {"PRT01 EEU= EEM=pw1", "PRT01 EEU= EEM=********"}, // an empty value hides nothing
    };
    for (const auto& C : Tags) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TJdescBase::MaskSecretTags(C.In), C.Out);
        // Masked text masks to itself: a stored queue name can be shown again.
        EXPECT_EQ(TJdescBase::MaskSecretTags(C.Out), C.Out);
    }
    // LPD control data: NAME=value lines with their own line ends.
    const TCase Lines[] = {
        {"Hhost\nEEU=alice\r\nECZ=1\nEEM=pw1", "Hhost\nEEU=********\r\nECZ=1\nEEM=********"},
        {"ECZ=pdfpw\n", "ECZ=********\n"},
        {"ldfA001host\nEMA=a@b\n", "ldfA001host\nEMA=a@b\n"},
        {"EEU = alice\r\nEEM =pw1\n\bECZ=pdfpw", "EEU =********\r\nEEM =********\n\bECZ=********"},
        // Lines end where the job's lines end: at a CR on its own too.
        {"Tfoo\rEEU=alice\n", "Tfoo\rEEU=********\n"},
        {"EEM=pw1\r\rEEU=alice\r", "EEM=********\r\rEEU=********\r"},
        // A password tag in another line's value or behind other text.
        {"EDT=a=b EEU=alice\r\n", "EDT=a=b EEU=********\r\n"},
        {"Tfoo EEU=alice\n", "Tfoo EEU=********\n"},
    };
    for (const auto& C : Lines) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TJdescBase::MaskSecretLines(C.In), C.Out);
        EXPECT_EQ(TJdescBase::MaskSecretLines(C.Out), C.Out);
    }
}

TEST(JdescBase, DestinationMarkersBelowTheBase) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    const std::string Base = Context.BaseFolder();
    struct Case {
        const char* Name;
        int Type;
        std::string Main;
        std::string Summary;
    };
    const Case Cases[] = {
        {"keep folder", 100, KvBaseFolder(Base).Keep() + "/Invoices", "*KEEP*Invoices"},
        {"keep folder itself", 100, KvBaseFolder(Base).Keep(), "*KEEP*"},
        {"set", 102, KvBaseFolder(Base).QueueHold() + "/Set1", "*SET*Set1"},
        {"merge", 103, KvBaseFolder(Base).QueueHold() + "/M", "*MERGE*M"},
        {"file elsewhere", 101, "/srv/out", "/srv/out"},
        {"keep elsewhere", 100, "/srv/keep", "/srv/keep"},
        {"no type", 0, "/srv/out", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJdescBase Job(Context, Dir.Path("LP000001.Con"));
        Job.ReadDestination(
            TPinFile::FromText("[STORE]\nTYPE=" + std::to_string(C.Type) + "\nMAIN=" + C.Main + "\n"));
        EXPECT_EQ(Job.DestSummary, C.Summary);
        EXPECT_EQ(Job.StoreType, C.Type);
    }
}

TEST(JdescBase, ReadSummaryRefusesAndKeepsAFileWithoutWork) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    TJdescBase Bad(Context, Dir.Write("Queue/Lpd/LP000001.Con", "[LPD]\r\nHOST=h\r\n"));
    EXPECT_FALSE(Bad.ReadSummary());
    EXPECT_EQ(KvReadAll(Bad.ConPath), "[LPD]\r\nHOST=h\r\n") << "what is left of a job is kept";

    // A section counts only with an entry in it.
    TJdescBase Empty(Context, Dir.Write("Queue/Lpd/LP000003.Con", "[WORK]\r\n"));
    EXPECT_FALSE(Empty.ReadSummary());

    TJdescBase Good(Context, Dir.Write("Queue/Lpd/LP000002.Con", "[LPD]\r\nHOST=h\r\n[WORK]\r\nDEBUG=1\r\n"));
    EXPECT_TRUE(Good.ReadSummary());
    EXPECT_EQ(Good.Host, "h");
    EXPECT_EQ(Good.StatCode, "  ");
    EXPECT_TRUE(KvFileExists(Good.ConPath));
}

TEST(JdescBase, WrittenSectionsReadBackIntoTheSameDescription) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    TJdescBase Out(Context, Dir.Path("Queue/Work/LP000123.Con"));
    Out.Host = "10.1.2.3";
    Out.Queue = "ONLINEFAX:Sales";
    Out.Local = "korvelhost";
    Out.StreamType = "PCL";
    Out.JetDirect = true;
    Out.DateNum = "20260303090507";
    Out.DateLong = "Tuesday, March 03, 2026 09:05:07";
    Out.DateShort = "03/Mar/2026 09:05:07";
    Out.Orientation = "L";
    Out.EdrFlag = true;
    Out.Language = 273;
    Out.HostJobName = "INVOICES";
    Out.HostJobUser = "BOB";
    Out.User = "BOB";
    Out.HostJobUsct = "QPGMR";
    Out.HostJobNumber = "123456";
    Out.DeviceName = "PRT01";
    Out.DeviceType = "*SCS";
    Out.ProgramName = "INV100";
    Out.HostFileName = "INVOICE";
    Out.SpoolFile = "INVOICE";
    Out.HostFileNumber = "7";
    Out.FormType = "*STD";
    Out.UserData = "Data";
    Out.PrintText = "Monthly";
    Out.HostDateShort = "1260303";
    Out.HostDateLong = "Tuesday";
    Out.HostPages = 12;
    Out.RangeStart = 2;
    Out.RangeEnd = 11;
    Out.ExitProgram = true;
    Out.HostOrient = 2;
    Out.LinesPer10In = 80;
    Out.CharsPer10In = 150;
    Out.PageWidth = 12240;
    Out.PageHeight = 15840;
    Out.StatCode = "1M";
    Out.AddrBook = "Customers";
    Out.HoldNoAddr = 2;
    Out.Code = " ";
    Out.Brst = " ";
    Out.MailPerCode = true;
    Out.EndCode = false;
    Out.BegPage = 5;
    Out.EndPage = 9;
    Out.Sequence = 3;
    Out.IsBurstPart = true;
    Out.Duplicate = 2;
    Out.IsDuplicate = true;
    Out.FromJob = "LP000120";
    Out.WasBurst = true;
    Out.DocName = "Invoice 4711";
    Out.PropSet = true;
    Out.CreatePdf = Out.CreateAsc = Out.CreateRtf = Out.CreateExl = Out.CreateZip = true;
    Out.AttachExt = ".doc,.htm";
    Out.BookmarkText = "Mark";
    Out.FreeForm = "Free form";
    Out.PageCount = 12;
    Out.PrinterName = "Laser";
    Out.PrintCopies = 2;
    Out.PrintQuality = 600;
    Out.PrintParams = "duplex";
    Out.PrintError = "Out of paper";
    Out.PrintLookup = "P1";
    Out.PrintBook = "Printers";
    Out.PrintNoAddr = true;
    Out.Markup = "Invoices";
    Out.MacroFile = "Macro1";
    Out.OutputFiles = "LP000123.pdf\r\nLP000123.txt\r\n";
    Out.MaxFileSize = 4000;
    Out.StoreMain = "/srv/archive";
    Out.StoreType = 101;
    Out.CreateFolders = false;
    Out.MergeDupFiles = true;
    Out.RenameLatest = false;
    Out.Generations = 5;
    Out.GenPrefix = "G";
    Out.NotifyUrl = "http://x/";
    Out.StoreDate = "03/Mar/2026 09:05:09";
    Out.AddressType = 110;
    Out.AddrSubType = 100;
    Out.Mail.From = "korvel@example.com";
    Out.ToAddr = "ann@example.com\r\nben@example.com\r\n";
    Out.Mail.Bcc = Out.Mail.Receipt = Out.Mail.Hold = Out.Mail.AlsoAttach = true;
    Out.Mail.QuoteType = 2;
    Out.Mail.Subject = "Your invoice";
    Out.Mail.Body = "Dear customer, 100% <sure>\r\n\r\nsee attached.\r\n";
    Out.Mail.MaxAttSize = 5000;
    Out.SetDirectory = "/srv/sets";
    Out.EgdText = "ONLINEFAX\\Acct7";
    Out.SpecialQueue = true;
    Out.DestSummary = "ann@example.com;ben@example.com";

    TPinFile File(Out.ConPath);
    Out.WriteSections(File);
    KvCreateFolders(Dir.Path("Queue/Work"));
    File.UpdateFile();

    TJdescBase In(Context, Out.ConPath);
    In.ReadAll(TPinFile(Out.ConPath));
    const auto Want = Out.FieldList();
    const auto Got = In.FieldList();
    ASSERT_EQ(Want.size(), Got.size());
    for (size_t I = 0; I < Want.size(); ++I)
        EXPECT_EQ(Got[I], Want[I]) << Want[I].first;
}

namespace {

// The key a control file holds a field's (first) value under: numbered for
// lines, and for the file sizes, of which the description keeps the largest.
std::string KeyOf(const TJdescField& Field) {
    const bool Numbered = Field.Kind == TJdescKind::Lines || Field.Key == KeySize;
    return std::string(Field.Key) + (Numbered ? "01" : "");
}

} // namespace

TEST(JdescBase, EveryFieldWithAKeyIsReadFromIt) {
    const auto ValueOf = [](const TJdescBase& Job, std::string_view Name) {
        for (const auto& [FieldName, Value] : Job.FieldList())
            if (FieldName == Name)
                return Value;
        return std::string("<missing>");
    };
    const TRead Empty("[WORK]\r\n");
    for (const TJdescField& Field : TJdescBase::Fields()) {
        if (Field.Key.empty())
            continue;
        SCOPED_TRACE(std::string(Field.Name));
        // A value the field cannot have without its key.
        std::string Value = "v" + std::string(Field.Name);
        if (std::holds_alternative<TJdescSlot<TJdescBase, int32_t>>(Field.Member))
            Value = "4711";
        else if (std::holds_alternative<TJdescSlot<TJdescBase, bool>>(Field.Member))
            Value = ValueOf(Empty.Job, Field.Name) == "1" ? "0" : "1";
        const std::string Key = KeyOf(Field);
        const std::string Section = "[" + std::string(Field.Section) + "]\r\n" + Key + "=" + Value + "\r\n";
        const TRead Job(Field.Section == SecWork ? Section : "[WORK]\r\n" + Section);
        EXPECT_EQ(ValueOf(Job.Job, Field.Name), Field.Kind == TJdescKind::Lines ? Value + "\r\n" : Value);
    }
}

namespace {

// A value of each field's type that no fresh or default-read description
// holds: a text named after the field (lines for a field kept as lines), a
// number of its own, and the opposite of the flag's value in Job.
void SetDistinct(TJdescBase& Job, const TJdescField& Field, int32_t Number) {
    std::visit(
        [&](auto Slot) {
            auto& Value = Slot.Ref(Job);
            using TValue = std::remove_cvref_t<decltype(Value)>;
            if constexpr (std::is_same_v<TValue, std::string>)
                Value = "v" + std::string(Field.Name) + (Field.Kind == TJdescKind::Lines ? "\r\n" : "");
            else if constexpr (std::is_same_v<TValue, int32_t>)
                Value = Number;
            else
                Value = !Value;
        },
        Field.Member);
}

} // namespace

TEST(JdescBase, EveryFieldWithAKeyIsWrittenWhereItIsReadBack) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    const std::string ConPath = Dir.Path("Queue/Work/LP000123.Con");
    // The [OS400] job user and file name stand for the [LPD] ones when read.
    const std::set<std::string_view> HostReplaced = {"User", "SpoolFile"};
    int32_t Number = 4700;
    for (const TJdescField& Field : TJdescBase::Fields()) {
        if (Field.Key.empty() || HostReplaced.contains(Field.Name))
            continue;
        SCOPED_TRACE(std::string(Field.Name));
        TJdescBase Out(Context, ConPath);
        Out.ReadAll(TPinFile::FromText("[WORK]\r\n"));
        SetDistinct(Out, Field, ++Number);
        const std::string Want = *Out.FieldText(Field.Name);

        TPinFile File = TPinFile::FromText("");
        Out.WriteSections(File);
        const std::string Text = File.Text();
        // The value sits under the field's own key.
        EXPECT_TRUE(TPinFile::FromText(Text).ValueExists(Field.Section, KeyOf(Field))) << Text;

        TJdescBase In(Context, ConPath);
        In.ReadAll(TPinFile::FromText(Text));
        EXPECT_EQ(In.FieldText(Field.Name), Want);
    }
}

TEST(JdescBase, EachReaderTakesItsOwnFields) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    const std::string ConPath = Dir.Path("Queue/Work/LP000123.Con");
    // A control file holding a value for every key a field is read from.
    TJdescBase Full(Context, ConPath);
    int32_t Number = 4700;
    for (const TJdescField& Field : TJdescBase::Fields())
        SetDistinct(Full, Field, ++Number);
    TPinFile File = TPinFile::FromText("");
    Full.WriteSections(File);

    struct TCase {
        const char* Name;
        void (TJdescBase::*Read)(const TPinFile&);
        std::set<std::string_view> Fields;
    };
    const TCase Cases[] = {
        {"page",
         &TJdescBase::ReadPageSection,
         {"CreatePdf",  "CreateAsc",   "CreateRtf",   "CreateExl",   "CreateZip",    "PropSet",
          "PageCount",  "OutputFiles", "AttachExt",   "FreeForm",    "BookmarkText", "PrintLookup",
          "PrintBook",  "PrintNoAddr", "PrinterName", "PrintCopies", "PrintQuality", "PrintParams",
          "PrintError", "MacroFile",   "MaxFileSize"}},
        {"burst",
         &TJdescBase::ReadBurstSection,
         {"AddrBook", "HoldNoAddr", "Code", "Brst", "MailPerCode", "EndCode", "BegPage", "EndPage",
          "Sequence", "IsBurstPart", "Duplicate", "IsDuplicate", "FromJob", "WasBurst"}},
        {"store",
         &TJdescBase::ReadStoreSection,
         {"Markup", "DocName", "AddrSubType", "HoldMail", "StoreMain", "StoreType", "StoreDate",
          "CreateFolders", "MergeDupFiles", "RenameLatest", "Generations", "GenPrefix", "NotifyUrl"}},
        {"sent",
         &TJdescBase::ReadSentSection,
         {"Markup", "DocName", "AddressType", "AddrSubType", "FromAddress", "ToAddr", "Bcc", "Receipt",
          "HoldMail", "QuoteType", "MailSubject", "MailBody", "MaxAttSize", "SetDirectory", "AlsoAttach"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJdescBase Job(Context, ConPath);
        const auto Before = Job.FieldList();
        (Job.*C.Read)(File);
        const auto After = Job.FieldList();
        for (size_t I = 0; I < After.size(); ++I) {
            const auto& [Name, Value] = After[I];
            SCOPED_TRACE(Name);
            if (C.Fields.contains(Name))
                EXPECT_EQ(Job.FieldText(Name), Full.FieldText(Name));
            else
                EXPECT_EQ(Value, Before[I].second);
        }
    }
}

TEST(JdescBase, EachStepClearsItsListOfFields) {
    // The write side clears these fields of the base; the conversion clears
    // them and some more.
    const std::set<std::string_view> WriteSide = {
        "DefaultAddress", "CreateFolders", "HoldMail",      "NotifyAddress", "AlsoAttach",  "FromAddress",
        "NotifyUrl",      "DocName",       "MergeDupFiles", "RenameLatest",  "Generations", "GenPrefix",
        "PrinterName",    "PrintCopies",   "PrintLookup",   "PrintBook",     "PrintNoAddr", "PrintQuality",
        "PrintParams",    "CreatePdf",     "CreateAsc",     "CreateRtf",     "CreateExl",   "CreateZip",
        "PropSet",        "MailSubject",   "Receipt",       "Bcc",           "QuoteType",   "MailBody",
        "MaxAttSize"};
    std::set<std::string_view> Conversion = WriteSide;
    Conversion.insert({"AddrBook", "Code", "Brst", "HoldNoAddr", "MailPerCode", "PrintNoAddr"});
    struct TCase {
        const char* Name;
        std::vector<TJdescReset> Resets;
        const std::set<std::string_view>& Cleared;
    };
    const TCase Cases[] = {
        {"the write side", {TJdescReset::Write}, WriteSide},
        {"the conversion", {TJdescReset::Write, TJdescReset::Conv}, Conversion},
    };
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJdescBase Job(Context, Dir.Path("Queue/Work/LP000123.Con"));
        int32_t Number = 4700;
        for (const TJdescField& Field : TJdescBase::Fields())
            SetDistinct(Job, Field, ++Number);
        const auto Before = Job.FieldList();
        for (const TJdescReset Which : C.Resets)
            Job.ResetFields(Which);
        const auto After = Job.FieldList();
        ASSERT_EQ(Before.size(), After.size());
        for (size_t I = 0; I < After.size(); ++I) {
            const auto& [Name, Value] = After[I];
            SCOPED_TRACE(Name);
            if (C.Cleared.contains(Name))
                EXPECT_TRUE(Value.empty() || Value == "0") << Value;
            else
                EXPECT_EQ(Value, Before[I].second);
        }
    }
}

TEST(JdescBase, StoreOptionsKeepTheirOrder) {
    KvTempDir Dir;
    TEngineContext Context(Dir.Root());
    TJdescBase Job(Context, Dir.Path("Queue/Work/LP000123.Con"));
    Job.CreateFolders = true;
    Job.RenameLatest = true;
    Job.Generations = 3;
    Job.GenPrefix = "G";
    Job.NotifyUrl = "http://x/";
    TPinFile File(Job.ConPath);
    Job.WriteStoreOptions(File, "/srv/archive", 101);
    EXPECT_EQ(File.Text(),
              "[STORE]\r\nMAIN=/srv/archive\r\nTYPE=101\r\nCREATEFOLDERS=1\r\nMERGEDUPFILES=0\r\n"
              "RENAMELATEST=1\r\nGENERATIONS=3\r\nGENPREFIX=G\r\nNOTIFYURL=http://x/\r\n\r\n");
}
