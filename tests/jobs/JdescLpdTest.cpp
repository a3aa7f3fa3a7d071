#include "jobs/JdescLpd.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/EngineContext.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobDbRecord.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/CryptBase.h"
#include "settings/TextLines.h"
#include "settings/TransTable.h"
#include "tests/support/SpoolRecordGen.h"
#include "tests/support/TestSupport.h"

namespace {

// The delivered date pictures of the settings.
TJdescSettings DeliveredSettings() {
    TJdescSettings S;
    S.DtFormShort = "dd/mmm/yyyy hh:nn:ss";
    S.DtFormLong = "dddd, mmmm dd, yyyy hh:nn:ss";
    S.DtFormNumber = "yyyymmddhhnnss";
    S.WorkExtensions = {".Tmp", ".lpr", ".Log", ".lik", ".lix", ".flt", ".Con"};
    S.OutputExtensions = {".pdf"};
    return S;
}

// One engine on a fresh base folder, with the installed code-page tables.
struct TEngine {
    KvTempDir Dir;
    TEngineContext Context{Dir.Root()};
    TTransTable Tables{KvStagedBase().Res()};

    explicit TEngine(TJdescSettings Settings = DeliveredSettings()) {
        Context.CreateFolders();
        Context.FSetEngineVersionText("korvel v1.0.0, libServer.so v1.0.0");
        Context.FSetWindowsVersionText("Linux 6.1.0");
        JdescApplySettings(Context, std::move(Settings));
    }

    const TTransBytes& Cp37() { return Tables.GetTable(37); }

    // A connection as the listener leaves it: control data and spool data
    // written and still open.
    TLpdConnection Connection(std::string_view Job, std::string_view Queue, std::string_view Control,
                              const std::string* Data) {
        TLpdConnection C;
        C.FileName = Context.Base().QueueLpd() + "/" + std::string(Job) + ".Tmp";
        C.Host = "192.168.1.20";
        C.Queue = Queue;
        C.LocalHost = "korvelsrv";
        C.UsedPort = "721";
        C.DateTime = {2024, 3, 15, 9, 30, 12, 0};
        KvWriteFile(C.FileName, Control);
        C.CtlStream = std::make_unique<TScsStream>(C.FileName, TScsOpenMode::ReadOnly);
        if (Data) {
            const std::string Lpr = Context.Base().QueueLpd() + "/" + std::string(Job) + ".lpr";
            KvWriteFile(Lpr, *Data);
            C.DtaStream = std::make_unique<TScsStream>(Lpr, TScsOpenMode::ReadOnly);
        }
        return C;
    }

    struct TResult {
        int Code = 0;
        std::string Text, Path, StatCode;
        TStringList Record; // the job database record's lines
    };
    TResult Complete(TLpdConnection& C) {
        TResult R;
        {
            TJdescLpd Job(Context, C.FileName);
            Job.CompleteJob(C, Tables);
            R.Code = Job.ErrorCode;
            R.Text = Job.ErrorText;
            R.StatCode = Job.StatCode;
            R.Record = KvSplitLines(Job.BuildDbRecord());
        }
        R.Path = FindCon(C.FileName);
        return R;
    }
    TResult Fail(TLpdConnection& C) {
        TResult R;
        {
            TJdescLpd Job(Context, C.FileName);
            Job.FailJob(C, Tables);
            R.Code = Job.ErrorCode;
            R.Text = Job.ErrorText;
            R.StatCode = Job.StatCode;
        }
        R.Path = FindCon(C.FileName);
        return R;
    }
    // Where the job's control file ended: Queue/Lpd or Queue/Final.
    std::string FindCon(const std::string& TmpPath) {
        const std::string Name = KvChangeExtension(KvFileNameOf(TmpPath), ".Con");
        for (const auto& Folder : {Context.Base().QueueLpd(), Context.Base().QueueFinal()})
            if (KvFileExists(Folder + "/" + Name))
                return Folder + "/" + Name;
        return {};
    }
};

const TStringList DateLines = {
    "DATEL=Friday, March 15, 2024 09:30:12",
    "DATEN=20240315093012",
    "DATES=15/Mar/2024 09:30:12",
    "SERVICE=0",
    "VERSION=korvel v1.0.0, libServer.so v1.0.0",
    "WINVERS=Linux 6.1.0",
};

TStringList Join(TStringList A, const TStringList& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

std::string Unscrambled(const std::string& Crypt) {
    TCryptBase C;
    C.FSetCrypt(Crypt);
    return C.Plain();
}

TEST(JdescLpd, ReceivedJobWithoutRecord) {
    TEngine E;
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000123", "PRT01 EDO=L",
                          "Hmyhost\n"
                          "Pjsmith\n"
                          "NC:/spool/report.txt\n"
                          "ldfA123myhost\n"
                          "EMAIL=a.b@c.de\n"
                          "EMT=%41%42\n"
                          "edc=%41%42\n"
                          "ECZ=1\n"
                          "EEM=secret\n"
                          "EEU=user1\n",
                          &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.StatCode, "1C");
    ASSERT_EQ(R.Path, E.Context.Base().QueueLpd() + "/LP000123.Con");
    // The LPD control data stay beside the control file, for a recovery,
    // until the conversion step has taken the job up.
    EXPECT_TRUE(KvFileExists(E.Context.Base().QueueLpd() + "/LP000123.Tmp"));
    EXPECT_FALSE(C.CtlStream);
    EXPECT_FALSE(C.DtaStream);

    const TPinFile File(R.Path);
    TStringList Lpd = File.ReadSectionValues("LPD");
    // The passwords are written scrambled; check them, then compare the rest.
    ASSERT_GE(Lpd.size(), 11u);
    EXPECT_EQ(Lpd[9].substr(0, 4), "EEM=");
    EXPECT_EQ(Unscrambled(Lpd[9].substr(4)), "secret");
    EXPECT_NE(Lpd[9], "EEM=secret");
    EXPECT_EQ(Lpd[10].substr(0, 4), "EEU=");
    EXPECT_EQ(Unscrambled(Lpd[10].substr(4)), "user1");
    Lpd[9] = "EEM=*";
    Lpd[10] = "EEU=*";
    const TStringList Want = Join(
        {
            "HOST=myhost",
            "FILE=report.txt",
            "USER=jsmith",
            "QUEUE=PRT01 EDO=L",
            "LOCAL=korvelsrv",
            "EMA=a.b@c.de",
            "EMT=%41%42",
            "EDC=AB",
            "ECZ=1",
            "EEM=*",
            "EEU=*",
            "EDO=L",
            "STREAMTYPE=PCL",
            "USEDPORT=721",
        },
        Join(DateLines, {"ENDLPDSECTION=1"}));
    EXPECT_EQ(Lpd, Want);
    EXPECT_FALSE(File.SectionExists("OS400"));
    EXPECT_EQ(File.ReadString("WORK", "STATCODE", ""), "1C");
    EXPECT_FALSE(File.ReadString("WORK", "COMPLETED", "").empty());
    // The job's identity, given once here: 32 hexadecimal digits.
    const std::string Id = File.ReadString("WORK", "JOBID", "");
    EXPECT_EQ(Id.size(), 32u);
    EXPECT_EQ(Id.find_first_not_of("0123456789abcdef"), std::string::npos) << Id;
    EXPECT_EQ(File.ReadSections(),
              (TStringList{"LPD", "ANALYSIS", "WORK", "BURST", "PAGE", "STORE", "SENT"}));
    EXPECT_NE(KvReadAll(R.Path).find("WINVERS=Linux 6.1.0\r\nENDLPDSECTION=1\r\n\r\n[ANALYSIS]\r\n"),
              std::string::npos);
    EXPECT_TRUE(KvFileExists(E.Context.Base().QueueLpd() + "/LP000123.lpr"));
}

TEST(JdescLpd, PasswordsInTheQueueNameAreNeverStoredInClear) {
    TEngine E;
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000124", "PRT01 EEU=quser EEM=qpass EDO=L", "Hmyhost\nldfA124myhost\n", &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    // QUEUE keeps its tags, with the values masked; the tags themselves are
    // written scrambled.
    EXPECT_EQ(File.ReadString("LPD", "QUEUE", ""), "PRT01 EEU=******** EEM=******** EDO=L");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEU", "")), "quser");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEM", "")), "qpass");
    const std::string Text = KvReadAll(R.Path);
    EXPECT_EQ(Text.find("qpass"), std::string::npos);
    EXPECT_EQ(Text.find("quser"), std::string::npos);
}

// Every spelling a host may give a password tag in is the tag the job uses,
// and so is written scrambled and masked: blanks around "=" in the queue
// name and in the control data, a control character before a control line.
TEST(JdescLpd, PasswordsInEverySpellingAreNeverStoredInClear) {
    TEngine E;
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000125", "PRT01 EEU =quser EDO=L",
                          "Hmyhost\nldfA125myhost\nEEM = cpass\n\bECZ=zpass\n", &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "QUEUE", ""), "PRT01 EEU =******** EDO=L");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEU", "")), "quser");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEM", "")), "cpass");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "ECZ", "")), "zpass");
    EXPECT_EQ(File.ReadString("LPD", "EDO", ""), "L");
    const std::string Text = KvReadAll(R.Path);
    for (const char* Secret : {"quser", "cpass", "zpass"})
        EXPECT_EQ(Text.find(Secret), std::string::npos) << Secret << "\n" << Text;
}

// Two tags on one control line are two tags, each with its own value: the
// user password is not the rest of the line.
TEST(JdescLpd, TwoTagsOnOneControlLineAreTwoTags) {
    TEngine E;
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000126", "PRT01", "Hmyhost\nldfA126myhost\nEEU=usr1 EEM=own1\nEDO=L EDC=%41\n",
                          &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEU", "")), "usr1");
    EXPECT_EQ(Unscrambled(File.ReadString("LPD", "EEM", "")), "own1");
    EXPECT_EQ(File.ReadString("LPD", "EDO", ""), "L");
    EXPECT_EQ(File.ReadString("LPD", "EDC", ""), "A");
    const std::string Text = KvReadAll(R.Path);
    for (const char* Secret : {"usr1", "own1"})
        EXPECT_EQ(Text.find(Secret), std::string::npos) << Secret << "\n" << Text;
}

// The file name and user lines keep what the host sent after their
// command letter, "=" and case included; a tag line beside them is still
// a tag, whatever the case of its name.
TEST(JdescLpd, NameAndUserLinesWithAnEqualsSignStayAsSent) {
    TEngine E;
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000127", "PRT01",
                          "Hmyhost\nPsales=east\nNprice=list v2.txt\nldfA127myhost\nedo=L\n", &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "FILE", ""), "price=list v2.txt");
    EXPECT_EQ(File.ReadString("LPD", "USER", ""), "sales=east");
    EXPECT_EQ(File.ReadString("LPD", "EDO", ""), "L");
}

// A Linux client sends the names and tags it has in UTF-8: they are kept as
// the engine keeps text, in Windows-1252 where it has the letters (so that
// titles, mails and lists read "Jürgen" as from any other host), in UTF-8
// whole where it lacks one. Bytes that are no UTF-8 are a host's 8-bit
// text, kept as sent. A UTF-8 address is not "repaired" as a host's code
// page: its bytes are no host's variants of "@".
TEST(JdescLpd, NamesAndTagsSentInUtf8AreTakenAsUtf8) {
    const std::string Dima = "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0";
    const std::string Report = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82_m.scs";
    const struct {
        const char* Name;
        std::string Queue, Control;
        std::string File, User, Edt, Ema, QueueKept;
    } Cases[] = {
        {"UTF-8 of Windows-1252 letters", "B\xC3\xBCro EDT=K\xC3\xA4se",
         "Hh\nPj\xC3\xB6rg\nNJ\xC3\xBCrgen-u\nEMA=L\xC3\xB9"
         "cie\n",
         "J\xFCrgen-u", "j\xF6rg", "K\xE4se",
         "L\xF9"
         "cie",
         "B\xFCro EDT=K\xE4se"},
        {"UTF-8 beyond Windows-1252", "PRT01",
         "Hh\nP" + Dima + "\nN" + Report + "\nEDT=" + Dima + " f\xC3\xBCr\n", Report, Dima,
         Dima + " f\xC3\xBCr", "", "PRT01"},
        {"Windows-1252", "PRT01", "Hh\nPj\xF6rg\nNJ\xFCrgen-w\nEDT=K\xE4se\n", "J\xFCrgen-w", "j\xF6rg",
         "K\xE4se", "", "PRT01"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJdescSettings S = DeliveredSettings();
        S.TcpCodePage = -1; // the repair of "@" in addresses is on
        S.DomainChars = "\x40\xB9";
        TEngine E(S);
        auto Connection = E.Connection("LP000128", C.Queue, C.Control, nullptr);
        const auto R = E.Complete(Connection);
        EXPECT_EQ(R.Code, 0) << R.Text;
        const TPinFile File(R.Path);
        EXPECT_EQ(File.ReadString("LPD", "FILE", ""), C.File);
        EXPECT_EQ(File.ReadString("LPD", "USER", ""), C.User);
        EXPECT_EQ(File.ReadString("LPD", "EDT", ""), C.Edt);
        EXPECT_EQ(File.ReadString("LPD", "EMA", ""), C.Ema);
        EXPECT_EQ(File.ReadString("LPD", "QUEUE", ""), C.QueueKept);
        ASSERT_EQ(R.Record.size(), static_cast<size_t>(JOBREC_LINES));
        EXPECT_EQ(R.Record[JOBREC_FILE], C.File);
        EXPECT_EQ(R.Record[JOBREC_USER], C.User);
    }
}

// Without the installation's key (here a folder stands in its place, which
// no account reads as a file) a password from the host can be neither
// scrambled nor kept: the received job fails, naming the key, and its
// control file and record keep everything else the host sent.
TEST(JdescLpd, AJobThatFailsForWantOfTheKeyKeepsWhatTheHostSent) {
    TEngine E;
    KvTempDir Res;
    std::filesystem::create_directories(Res.Path("Crypt.key"));
    TCryptBase::LoadInstallationKey(Res.Root());
    const std::string Data = "\x1B"
                             "E"
                             "Hello";
    auto C = E.Connection("LP000127", "PRT01 EDO=L",
                          "Hmyhost\nPalice\nNreport.txt\nldfA127myhost\nEEU=usr1\n", &Data);
    const auto R = E.Complete(C);
    std::filesystem::remove(Res.Path("Crypt.key"));
    TCryptBase::LoadInstallationKey(Res.Root());

    EXPECT_EQ(R.Code, 999);
    EXPECT_NE(R.Text.find("The installation key cannot be read"), std::string::npos) << R.Text;
    EXPECT_EQ(R.StatCode, "0R");
    ASSERT_EQ(R.Path, E.Context.Base().QueueFinal() + "/LP000127.Con");
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "HOST", ""), "myhost");
    EXPECT_EQ(File.ReadString("LPD", "USER", ""), "alice");
    EXPECT_EQ(File.ReadString("LPD", "QUEUE", ""), "PRT01 EDO=L");
    EXPECT_EQ(File.ReadString("LPD", "FILE", ""), "report.txt");
    EXPECT_EQ(File.ReadString("LPD", "EDO", ""), "L");
    EXPECT_EQ(File.ReadString("ERROR", "TEXT", ""), R.Text);
    EXPECT_EQ(KvReadAll(R.Path).find("usr1"), std::string::npos);
    ASSERT_EQ(R.Record.size(), size_t{JOBREC_LINES});
    EXPECT_EQ(R.Record[JOBREC_FILE], "report.txt");
    EXPECT_EQ(R.Record[JOBREC_USER], "alice");
    EXPECT_EQ(R.Record[JOBREC_QUEUE], "PRT01 EDO=L");
}

// The receipt that stands beside an acknowledged job shows its queue name
// masked, and gives the recovery the whole name back.
TEST(JdescLpd, ReceiptKeepsNoPasswordInClear) {
    for (const std::string Queue : {"PRT01 EEU =quser EDO=L", "PRT01"}) {
        SCOPED_TRACE(Queue);
        TLpdConnection C;
        C.Queue = Queue;
        C.Host = "10.1.2.3";
        const std::string Text = LpdReceiptText(C);
        EXPECT_EQ(Text.find("quser"), std::string::npos) << Text;
        TLpdConnection Back;
        ASSERT_TRUE(LpdReadReceipt(Text, Back));
        EXPECT_EQ(Back.Queue, Queue);
        EXPECT_EQ(Back.Host, "10.1.2.3");
    }
}

TEST(JdescLpd, ReceivedJobWithRecord) {
    TEngine E;
    SpoolGen::TRecord F;
    F.UserDefinedData = "EMA=host@x.de EDO=P";
    const std::string Data = SpoolGen::Build(E.Cp37(), F) + "\x2B\xD2";
    auto C = E.Connection("LP000200", "PRT01", "Hmyhost\nPjsmith\nNdfA200myhost\nEMA=control@y.de\nEDC=1\n",
                          &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const std::string Text = KvReadAll(R.Path);
    const std::string Want = "[LPD]\r\n"
                             "HOST=myhost\r\n"
                             "FILE=QSYSPRT\r\n"
                             "USER=jsmith\r\n"
                             "QUEUE=PRT01\r\n"
                             "LOCAL=korvelsrv\r\n"
                             "ORGFILE=dfA200myhost\r\n"
                             "EMA=host@x.de\r\n"
                             "EDO=P\r\n"
                             "EDC=1\r\n"
                             "STREAMTYPE=EBC400\r\n"
                             "USEDPORT=721\r\n"
                             "DATEL=Friday, March 15, 2024 09:30:12\r\n"
                             "DATEN=20240315093012\r\n"
                             "DATES=15/Mar/2024 09:30:12\r\n"
                             "SERVICE=0\r\n"
                             "VERSION=korvel v1.0.0, libServer.so v1.0.0\r\n"
                             "WINVERS=Linux 6.1.0\r\n"
                             "\r\n"
                             "[OS400]\r\n"
                             "DATESHORT=20240315093012\r\n"
                             "DATELONG=Friday, March 15, 2024 09:30:12\r\n"
                             "JOBNAME=QPADEV0001\r\n"
                             "JOBUSER=JSMITH\r\n"
                             "JOBUSCT=ACCT01\r\n"
                             "JOBNBR=123456\r\n"
                             "DEVTYPE=*SCS\r\n"
                             "PGMNAME=INVPGM\r\n"
                             "FILENAME=QSYSPRT\r\n"
                             "FILENBR=7\r\n"
                             "FORMTYPE=*STD\r\n"
                             "USERDATA=INVOICE\r\n"
                             "PRINTTEXT=Monthly invoices\r\n"
                             "PAGES=12\r\n"
                             "RANGESTR=1\r\n"
                             "RANGEEND=12\r\n"
                             "ORIENT=1\r\n"
                             "CPTENI=100\r\n"
                             "LPTENI=60\r\n"
                             "PAGEX=19008\r\n"
                             "PAGEY=15840\r\n"
                             "USERDEFINEDDATA=1\r\n"
                             "ENDLPDSECTION=1\r\n"
                             "\r\n"
                             "[ANALYSIS]\r\n"
                             "\r\n"
                             "[WORK]\r\n"
                             "STATCODE=1C\r\n";
    EXPECT_EQ(Text.substr(0, Want.size()), Want);
    EXPECT_NE(Text.find("\r\n\r\n[BURST]\r\n\r\n[PAGE]\r\n\r\n[STORE]\r\n\r\n[SENT]\r\n"), std::string::npos);
}

TEST(JdescLpd, RawPortJobWithPclRecord) {
    TEngine E;
    SpoolGen::TRecord F;
    F.DeviceType = "*USERASCII";
    F.UserObject = "*KORVEL";
    F.UserDefinedData = "";
    const std::string Data = SpoolGen::Build(E.Cp37(), F) + "\x1B"
                                                            "E";
    auto C = E.Connection("LP000300", "*JetDirect", "H192.168.1.20\nN*JetDirect\nP*JetDirect\n", &Data);
    C.JetDirect = true;
    C.PjlDriver = true;
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadSectionValues("LPD"),
              Join({"HOST=192.168.1.20", "FILE=QSYSPRT", "USER=JSMITH", "QUEUE=PRT01", "LOCAL=korvelsrv",
                    "ORGFILE=*JetDirect", "STREAMTYPE=PCL400", "USEDPORT=721", "JETDIRECT=1"},
                   DateLines));
    const TStringList Os400 = File.ReadSectionValues("OS400");
    ASSERT_GE(Os400.size(), 3u);
    // A PCL400 job ends with the range, EXITPGM and the end mark; no page geometry.
    EXPECT_EQ(TStringList(Os400.end() - 3, Os400.end()),
              (TStringList{"RANGEEND=12", "EXITPGM=1", "ENDLPDSECTION=1"}));
    EXPECT_FALSE(File.ValueExists("OS400", "ORIENT"));
    EXPECT_FALSE(File.ValueExists("OS400", "PAGEX"));
}

TEST(JdescLpd, QueueOrientation) {
    struct Case {
        const char* Queue;
        const char* Control;
        const char* Edo;
    };
    const Case Cases[] = {
        {"landscape", "", "L"},        {"Portrait", "", "P"}, {"LANDSCAPE", "EDO=P\n", "P"},
        {"PRT01", "EORIENT=P\n", "P"}, {"PRT01", "", ""},
    };
    for (const auto& K : Cases) {
        SCOPED_TRACE(K.Queue);
        TEngine E;
        auto C = E.Connection("LP000400", K.Queue, std::string("Hh\n") + K.Control, nullptr);
        const auto R = E.Complete(C);
        const TPinFile File(R.Path);
        EXPECT_EQ(File.ReadString("LPD", "EDO", ""), K.Edo);
        EXPECT_EQ(File.ReadString("LPD", "STREAMTYPE", "x"), "");
        // Only one EDO line.
        int Count = 0;
        for (const auto& Line : File.ReadSection("LPD"))
            Count += Line == "EDO";
        EXPECT_LE(Count, 1);
    }
}

TEST(JdescLpd, HostTextStaysOnOneLine) {
    TEngine E;
    auto C = E.Connection("LP000500", "PRT01 EDM=a\x7f",
                          "Hhost\twith tab\n"
                          "EDC=a%0D%0A[WORK]%0D%0ASTATCODE=3C\n"
                          "EMT=x\x01y\n",
                          nullptr);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0);
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "HOST", ""), "host with tab");
    EXPECT_EQ(File.ReadString("LPD", "EDC", ""), "a  [WORK]  STATCODE=3C");
    EXPECT_EQ(File.ReadString("LPD", "EMT", ""), "x y");
    EXPECT_EQ(File.ReadString("WORK", "STATCODE", ""), "1C");
    EXPECT_EQ(File.ReadSections(),
              (TStringList{"LPD", "ANALYSIS", "WORK", "BURST", "PAGE", "STORE", "SENT"}));
}

// A name from the sender longer than a record and a file name carry is kept
// cut to 200 bytes once, as the job is received: its first bytes, cut
// between two characters, then "~" and the FNV-1a digest of the whole name
// (so names that differ only further on stay apart). The control file, the
// record and the job's log agree.
TEST(JdescLpd, LongNamesAreCutOnceAndTheLogSaysSo) {
    TEngine E;
    // "x", then UTF-8 "Д" (which Windows-1252 lacks, so the name stays
    // UTF-8) from byte 1: byte 191 is the second of one.
    std::string File = "x";
    while (File.size() < 20000)
        File += "\xD0\x94";
    const std::string User(300, 'u');
    auto C = E.Connection("LP000520", "PRT01", "Hhost\nP" + User + "\nN" + File + "\n", nullptr);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0);
    const std::string KeptFile = File.substr(0, 191) + "~5c7aaa07";
    const std::string KeptUser = User.substr(0, 191) + "~817a89f9";
    const TPinFile Con(R.Path);
    EXPECT_EQ(Con.ReadString("LPD", "FILE", ""), KeptFile);
    EXPECT_EQ(Con.ReadString("LPD", "USER", ""), KeptUser);
    ASSERT_EQ(R.Record.size(), static_cast<size_t>(JOBREC_LINES));
    EXPECT_EQ(R.Record[JOBREC_FILE], KeptFile);
    EXPECT_EQ(R.Record[JOBREC_USER], KeptUser);
    const std::string Log = KvReadAll(TJobFiles(R.Path).Log());
    EXPECT_NE(
        Log.find("Warning: the spooled file's name the sender gave is 20001 bytes long, more than the "
                 "200 a name is kept with; the job keeps its first 191 bytes and ~5c7aaa07 for the rest: " +
                 KeptFile + "\r\n"),
        std::string::npos)
        << Log;
    EXPECT_NE(Log.find("Warning: the user's name the sender gave is 300 bytes long, more than the 200 a name "
                       "is kept with; the job keeps its first 191 bytes and ~817a89f9 for the rest: " +
                       KeptUser + "\r\n"),
              std::string::npos)
        << Log;

    // A name of 200 bytes is kept whole, and the log says nothing.
    auto Whole = E.Connection("LP000521", "PRT01", "Hhost\nN" + std::string(200, 'n') + "\n", nullptr);
    const auto W = E.Complete(Whole);
    EXPECT_EQ(TPinFile(W.Path).ReadString("LPD", "FILE", ""), std::string(200, 'n'));
    EXPECT_EQ(KvReadAll(TJobFiles(W.Path).Log()).find("Warning"), std::string::npos);

    // Three names alike in their first 250 bytes are three names, each
    // kept alike every time it comes.
    const std::string Alike(250, 'A');
    const std::pair<std::string, std::string> Names[] = {{Alike + "1", "~443dfa1a"},
                                                         {Alike + "2", "~433df887"},
                                                         {Alike + "3", "~423df6f4"},
                                                         {Alike + "1", "~443dfa1a"}};
    int Job = 530;
    for (const auto& [Name, Tail] : Names) {
        auto Sent = E.Connection("LP000" + std::to_string(Job++), "PRT01", "Hhost\nN" + Name + "\n", nullptr);
        EXPECT_EQ(TPinFile(E.Complete(Sent).Path).ReadString("LPD", "FILE", ""), Alike.substr(0, 191) + Tail);
    }
}

TEST(JdescLpd, ManyControlLines) {
    // Control data of many tag lines is read in one pass, not a scan per line.
    TEngine E;
    std::string Control = "Hh\nEMAIL=first@x.de\n";
    for (int I = 0; I < 100000; ++I)
        Control += "EMAIL=x@y.de\nEDC=" + std::to_string(I) + "\n";
    auto C = E.Connection("LP000550", "PRT01", Control, nullptr);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0);
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "EMA", ""), "first@x.de");
    EXPECT_EQ(File.ReadString("LPD", "EDC", ""), "0");
}

TEST(JdescLpd, ReceiveErrorGoesToFinal) {
    TEngine E;
    const std::string Data = "partial";
    auto C = E.Connection("LP000600", "PRT01", "Hmyhost\nPjsmith\n", &Data);
    C.ErrorCode = 9997;
    C.ErrorText = "a\r\nb";
    const auto R = E.Fail(C);
    EXPECT_EQ(R.Code, 9997);
    EXPECT_EQ(R.StatCode, "0R");
    ASSERT_EQ(R.Path, E.Context.Base().QueueFinal() + "/LP000600.Con");
    EXPECT_TRUE(KvFileExists(E.Context.Base().QueueFinal() + "/LP000600.lpr"));
    EXPECT_FALSE(KvFileExists(E.Context.Base().QueueLpd() + "/LP000600.lpr"));
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadSectionValues("ERROR"),
              (TStringList{"TYPE=LPD", "CODE=9997", "TXT01=a", "TXT02=b", "TEXT=a  b"}));
    EXPECT_EQ(File.ReadString("WORK", "STATCODE", ""), "0R");
    EXPECT_EQ(File.ReadString("LPD", "DATEN", ""), "20240315093012");
    EXPECT_EQ(File.ReadString("LPD", "ENDLPDSECTION", ""), "1");
}

// A failure that cannot be written where failed jobs go (a full disk, here
// a final folder that is a file) fails only that job: never a control file
// in Queue/Lpd for the conversion to take. A reception never acknowledged
// leaves nothing (its sender sends again); one its sender was told of keeps
// its files for the start-up recovery.
TEST(JdescLpd, AFailureThatCannotBeWrittenFailsOnlyItsReception) {
    struct TCase {
        const char* Name;
        bool Acknowledged;
        bool Complete; // a received job whose description fails
    };
    const TCase Cases[] = {
        {"refused reception", false, false},
        {"job taken up again after a stop", true, false},
        {"received job whose description fails", true, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TEngine E;
        std::filesystem::remove(E.Context.Base().QueueFinal());
        KvWriteFile(E.Context.Base().QueueFinal(), "not a folder");
        const std::string Data = "partial";
        auto Conn =
            E.Connection("LP000602", C.Complete ? "PRT01 EML=999" : "PRT01", "Hmyhost\nPjsmith\n", &Data);
        if (!C.Complete) {
            Conn.ErrorCode = 9997;
            Conn.ErrorText = "No data";
        }
        Conn.Acknowledged = C.Acknowledged;
        const std::string Lpd = E.Context.Base().QueueLpd() + "/LP000602";
        if (C.Acknowledged)
            KvWriteFile(Lpd + ".Rcv", "KORVELRECEIPT=1\n");
        bool Written = true, Dropped = false;
        {
            TJdescLpd Job(E.Context, Conn.FileName);
            if (C.Complete)
                Job.CompleteJob(Conn, E.Tables);
            else
                Job.FailJob(Conn, E.Tables);
            EXPECT_NE(Job.ErrorCode, 0);
            EXPECT_NE(Job.ErrorCode, 7777);
            Written = Job.ControlWritten();
            Dropped = Job.Dropped();
        }
        EXPECT_FALSE(Written);
        EXPECT_EQ(Dropped, !C.Acknowledged);
        EXPECT_FALSE(KvFileExists(Lpd + ".Con"));
        for (const char* Ext : {".Tmp", ".lpr", ".Rcv"})
            EXPECT_EQ(KvFileExists(Lpd + Ext), C.Acknowledged) << Ext;
    }
}

TEST(JdescLpd, ReceiveErrorWithoutControlData) {
    TEngine E;
    TLpdConnection C;
    C.FileName = E.Context.Base().QueueLpd() + "/LP000601.Tmp";
    C.Host = "10.0.0.1";
    C.ErrorCode = 9991;
    C.ErrorText = "Connection closed";
    C.DateTime = {2024, 3, 15, 9, 30, 12, 0};
    const auto R = E.Fail(C);
    EXPECT_EQ(R.Code, 9991);
    ASSERT_EQ(R.Path, E.Context.Base().QueueFinal() + "/LP000601.Con");
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "HOST", ""), "10.0.0.1");
    EXPECT_EQ(File.ReadString("ERROR", "CODE", ""), "9991");
    EXPECT_EQ(File.ReadString("ERROR", "TEXT", ""), "Connection closed");
}

// A description that fails becomes the job's error 999 in Queue/Final: a
// reception's failure, except where a job received whole wants the table
// of its host language, which fails as its conversion would.
TEST(JdescLpd, DescriptionFailuresBecome999) {
    struct Case {
        const char* Name;
        std::string Queue;
        SpoolGen::TRecord Record;
        const char* Text; // empty: any text
        const char* Type = "LPD";
        const char* StatCode = "0R";
    };
    SpoolGen::TRecord BlankDate;
    BlankDate.DateTime = "";
    SpoolGen::TRecord Short;
    Short.Length = 1000;
    const Case Cases[] = {
        {"blank date", "PRT01", BlankDate, ""},
        {"record too short", "PRT01", Short, ""},
        // The system's text, then the languages there are and how to add one.
        {"missing table", "PRT01 EML=999", SpoolGen::TRecord{},
         "Missing Translation table for Language: 999 (languages loaded: ", "CVT", "0C"},
    };
    for (const auto& K : Cases) {
        SCOPED_TRACE(K.Name);
        TEngine E;
        const std::string Data = SpoolGen::Build(E.Cp37(), K.Record) + "\x40";
        auto C = E.Connection("LP000700", K.Queue, "Hh\nPp\n", &Data);
        const auto R = E.Complete(C);
        EXPECT_EQ(R.Code, 999);
        if (*K.Text) {
            EXPECT_EQ(R.Text.rfind(K.Text, 0), 0u) << R.Text;
        }
        EXPECT_EQ(R.StatCode, K.StatCode);
        ASSERT_EQ(R.Path, E.Context.Base().QueueFinal() + "/LP000700.Con");
        EXPECT_TRUE(KvFileExists(E.Context.Base().QueueFinal() + "/LP000700.lpr"));
        const TPinFile File(R.Path);
        EXPECT_EQ(File.ReadString("ERROR", "CODE", ""), "999");
        EXPECT_EQ(File.ReadString("ERROR", "TYPE", ""), K.Type);
        EXPECT_EQ(File.ReadString("ERROR", "TEXT", ""), R.Text);
        EXPECT_EQ(File.ReadString("WORK", "STATCODE", ""), K.StatCode);
        EXPECT_FALSE(File.SectionExists("OS400"));
    }
}

TEST(JdescLpd, UserDefinedDataWinsAndNamesTheLanguage) {
    TEngine E;
    SpoolGen::TRecord F;
    // "@" of code page 37 (0x7C) is "§" in code page 1141: the record is
    // decoded again with the language the user-defined data names.
    F.UserDefinedData = "EMA=a@b.de EML=1141";
    const std::string Data = SpoolGen::Build(E.Cp37(), F) + "\x40";
    auto C = E.Connection("LP000800", "PRT01 EMA=queue@q.de", "Hh\nEMA=control@c.de\n", &Data);
    const auto R = E.Complete(C);
    EXPECT_EQ(R.Code, 0) << R.Text;
    const TPinFile File(R.Path);
    EXPECT_EQ(File.ReadString("LPD", "EMA", ""), "a\xA7"
                                                 "b.de");
    EXPECT_EQ(File.ReadString("LPD", "EML", ""), "1141");
    EXPECT_EQ(File.ReadString("LPD", "STREAMTYPE", ""), "EBC400");
}

TEST(JdescLpd, TcpTextIsRecodedIntoTheJobsLanguage) {
    struct Case {
        int TcpCodePage;
        const char* Ema;
        int Code;
    };
    // "\xA7" (the section sign) stands where code page 1141 has the EBCDIC
    // code of "@" in code page 37, the job's language.
    const Case Cases[] = {{1141, "a@b.de", 0},
                          {37,
                           "a\xA7"
                           "b.de",
                           0},
                          {999, "", 999}};
    for (const auto& K : Cases) {
        SCOPED_TRACE(K.TcpCodePage);
        TJdescSettings S = DeliveredSettings();
        S.TcpCodePage = K.TcpCodePage;
        TEngine E(S);
        auto C = E.Connection("LP000850", "PRT01",
                              "Hh\nEMA=a\xA7"
                              "b.de\n",
                              nullptr);
        const auto R = E.Complete(C);
        EXPECT_EQ(R.Code, K.Code);
        if (K.Code == 0) {
            EXPECT_EQ(TPinFile(R.Path).ReadString("LPD", "EMA", ""), K.Ema);
        } else {
            EXPECT_EQ(R.Text.rfind("Missing Translation table for Language: 999 (languages loaded: ", 0), 0u)
                << R.Text;
            EXPECT_NE(R.Text.find("korvel-codepage-gen 999 "), std::string::npos) << R.Text;
        }
    }
}

TEST(JdescLpd, StaleLockIsRemovedAndNameBecomesCon) {
    TEngine E;
    const std::string Lock = E.Context.Base().TempLock() + "/LP000900.lck";
    KvWriteFile(Lock, "");
    KvWriteFile(E.Context.Base().QueueLpd() + "/LP000900.Con", "old");
    auto C = E.Connection("LP000900", "PRT01", "Hh\n", nullptr);
    {
        TJdescLpd Job(E.Context, C.FileName);
        EXPECT_FALSE(KvFileExists(Lock));
        Job.CompleteJob(C, E.Tables);
        EXPECT_TRUE(KvFileExists(E.Context.Base().QueueLpd() + "/LP000900.Tmp"));
    }
    EXPECT_NE(KvReadAll(E.Context.Base().QueueLpd() + "/LP000900.Con"), "old");
}

TEST(JdescLpd, ParseTags) {
    struct Case {
        const char* Text;
        TStringList Tags;
    };
    const Case Cases[] = {
        {"PRT01 EDO=L", {"EDO=L"}},
        {"EMA=a@b.de  EDC=1", {"EMA=a@b.de", "EDC=1"}},
        {"ema=first EMA=second", {"EMA=first"}},
        // EDZ is ECZ's long name; a ZIP password given with it keeps its
        // name, as it wins over ECZ when the job's tags are stored.
        {"EDZ=1", {"ECZ=1"}},
        {"EDZ=1 ECZ=0", {"ECZ=0"}},
        {"EDZ=secret", {"EDZ=secret"}},
        {"EDZ=a ECZ=b", {"EDZ=a", "ECZ=b"}},
        {"PRTEDO=L", {}},
        {"EMA=x=y EDC=1", {"EMA=x=y EDC=1"}},
        {"", {}},
    };
    TEngine E;
    TJdescLpd Job(E.Context, E.Context.Base().QueueLpd() + "/LP000001.Tmp");
    for (const auto& K : Cases) {
        SCOPED_TRACE(K.Text);
        TStringList List;
        Job.ParseTags(List, K.Text, false);
        EXPECT_EQ(List, K.Tags);
    }
}

TEST(JdescLpd, LongTagsAndScrambling) {
    TStringList List = {"EMAIL=a", "EMA=b", "EMARK=m", "EMAILTO=c", "EES=t", "EORIENT=L"};
    TJdescLpd::MapLongTags(List);
    EXPECT_EQ(List, (TStringList{"EMA=b", "EDM=m", "EET=t", "EDO=L"}));

    TStringList Secrets = {"ECZ=1", "ECZ=pw", "EEU=u", "EDC=1"};
    TJdescLpd::ScrambleTags(Secrets);
    EXPECT_EQ(Secrets[0], "ECZ=1");
    EXPECT_NE(Secrets[1], "ECZ=pw");
    EXPECT_EQ(Unscrambled(Secrets[1].substr(4)), "pw");
    EXPECT_EQ(Unscrambled(Secrets[2].substr(4)), "u");
    EXPECT_EQ(Secrets[3], "EDC=1");
}

TEST(JdescLpd, HostLongDate) {
    TEngine E;
    TJdescLpd Job(E.Context, E.Context.Base().QueueLpd() + "/LP000002.Tmp");
    EXPECT_EQ(Job.HostLongDate("20240315093012"), "Friday, March 15, 2024 09:30:12");
    EXPECT_EQ(Job.HostLongDate("19991231235959"), "Friday, December 31, 1999 23:59:59");
    // Parts that are not numbers become 1 (the year 2000).
    EXPECT_EQ(Job.HostLongDate("xxxxAAbbccddee"), "Saturday, January 01, 2000 01:01:01");
    EXPECT_EQ(Job.HostLongDate("20241315093012"), "IncorrectDateOS400");
    EXPECT_EQ(Job.HostLongDate("20240230093012"), "IncorrectDateOS400");
    EXPECT_EQ(Job.HostLongDate("20240315253012"), "IncorrectDateOS400");
}

} // namespace
