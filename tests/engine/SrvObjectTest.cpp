#include "engine/server/SrvObject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "engine/lpd/LpdJobFiles.h"
#include "engine/steps/StepBase.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JobsDb.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"
#include "platform/KvFile.h"
#include "platform/KvSocket.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IdleParts.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The engine object's own work, without the steps and the listener.
const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));
const KvStepRegistration Keep(StepIdKeep, KvIdleStep(StepIdKeep));
const KvStepRegistration Mail(StepIdMail, KvIdleStep(StepIdMail));
const KvListenerRegistration Listener(KvIdleListener());

const char* const Settings = "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=5515\r\n";

struct EngineFixture : ::testing::Test {
    KvTempDir Base;
    TCaptureSink Capture;

    std::unique_ptr<TSrvObject> Create(bool ServiceMode = true) {
        return std::make_unique<TSrvObject>(Capture.Sink(), Base.Root(), ServiceMode);
    }
    // A control file as a finished stage leaves it.
    void Control(const std::string& Folder, const std::string& Name, const std::string& StatCode,
                 const std::string& User = "alice") {
        Base.Write("Queue/" + Folder + "/" + Name, "[LPD]\r\nHOST=as400\r\nQUEUE=PRT01\r\nUSER=" + User +
                                                       "\r\n[WORK]\r\nSTATCODE=" + StatCode + "\r\n");
    }
    std::vector<std::pair<std::string, std::string>> Records() const {
        return TJobsDb::ReadAll(Base.Path("Temp/JobsData.gdb"), Base.Path("Temp/JobsData.lock"));
    }
    // A base folder with the staged code-page tables.
    void AddResources() { KvCopyStagedResource(KvBaseFolder(Base.Root()), "Ebcdic.txt"); }
    // The start of a service after a clean stop, up to the listener open.
    void StartAsTheService(TSrvObject& Engine) {
        Base.Write("Korvel.ini", Settings);
        AddResources();
        ASSERT_EQ(Engine.Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
        ASSERT_TRUE(Engine.PurgeJobs(0, 0));
        ASSERT_EQ(Engine.BuildDataBase(), TSrvResult::Done);
        ASSERT_EQ(Engine.ReorgDataBase(), TSrvResult::Done);
        ASSERT_EQ(Engine.Start(false), TSrvResult::Done);
    }
};

std::string StatCodeOf(const std::string& Record) {
    // Line 14 (0-based 13) of the record holds the status code.
    size_t Start = 0;
    for (int Line = 0; Line < 13; ++Line)
        Start = Record.find("\r\n", Start) + 2;
    return Record.substr(Start, Record.find("\r\n", Start) - Start);
}

// The record of Job among Found, or "<none>".
std::string RecordOf(const std::vector<std::pair<std::string, std::string>>& Found, const std::string& Job) {
    for (const auto& [Key, Record] : Found)
        if (Key == Job)
            return Record;
    return "<none>";
}

} // namespace

TEST_F(EngineFixture, EmptyBaseGetsItsFoldersAndAsksForARebuild) {
    auto Engine = Create();
    EXPECT_EQ(Engine->CreateResult(), TSrvCreateResult::RebuildDb);
    for (const char* Folder : {"Markup", "Queue/Lpd", "Queue/Hold", "Keep", "Queue/Work", "Queue/Mail",
                               "Queue/Final", "Temp/Lock", "Temp/Mail"})
        EXPECT_TRUE(fs::is_directory(Base.Path(Folder))) << Folder;
    EXPECT_TRUE(fs::exists(Base.Path("Temp/JobsData.tmp")));
    EXPECT_TRUE(fs::exists(Base.Path("Temp/StatsLog.tmp")));
    EXPECT_TRUE(Capture.Logs().empty());
    // A clean end deletes the open marker; the next start needs no rebuild.
    Base.Write("Korvel.ini", Settings);
    EXPECT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    Engine.reset();
    EXPECT_FALSE(fs::exists(Base.Path("Temp/JobsData.tmp")));
    EXPECT_EQ(Create()->CreateResult(), TSrvCreateResult::Ready);
}

TEST_F(EngineFixture, LeftoverMarkerForcesARebuildAndClearsWorkFolders) {
    Base.Write("Temp/JobsData.gdb", "");
    Base.Write("Temp/JobsData.tmp", "");
    Base.Write("Temp/Lock/LP000001.lck", "");
    Base.Write("Temp/Mail/RoutingSlip.txt", "x");
    Base.Write("Temp/Mail/LP000002/RoutingSlip.txt", "x");
    auto Engine = Create();
    EXPECT_EQ(Engine->CreateResult(), TSrvCreateResult::RebuildDb);
    EXPECT_FALSE(fs::exists(Base.Path("Temp/Lock/LP000001.lck")));
    EXPECT_FALSE(fs::exists(Base.Path("Temp/Mail/RoutingSlip.txt")));
    EXPECT_FALSE(fs::exists(Base.Path("Temp/Mail/LP000002")));
}

TEST_F(EngineFixture, SecondEngineOnTheSameBaseCannotRun) {
    auto First = Create();
    ASSERT_NE(First->CreateResult(), TSrvCreateResult::CannotRun);
    auto Second = Create();
    EXPECT_EQ(Second->CreateResult(), TSrvCreateResult::CannotRun);
    auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].EventId, 106);
    EXPECT_EQ(Logs[0].Code, 9999);
    EXPECT_EQ(Logs[0].Text, "Another instance of Korvel is running.");
    // It reports the refusal again when asked to work.
    AddResources();
    EXPECT_FALSE(Second->PurgeJobs(0, 0));
    EXPECT_EQ(Second->Start(false), TSrvResult::Failed);
    Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 3u);
    EXPECT_EQ(Logs[2].Text, "Another instance of Korvel is running.");
    EXPECT_FALSE(Second->Step(1)->Active());
    // The refused engine leaves the first one's marker alone.
    Second.reset();
    EXPECT_TRUE(fs::exists(Base.Path("Temp/JobsData.tmp")));
}

TEST_F(EngineFixture, UnusableFolderStopsTheCheckAtThatFolder) {
    fs::create_directories(Base.Path("Queue"));
    Base.Write("Queue/Hold", "a file where the folder belongs");
    auto Engine = Create();
    EXPECT_EQ(Engine->CreateResult(), TSrvCreateResult::CannotRun);
    const auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Code, 9999);
    EXPECT_EQ(Logs[0].Text, "Not authorised to use directory: " + Base.Path("Queue/Hold") + ": File exists");
    EXPECT_FALSE(fs::exists(Base.Path("Keep"))); // later folders are not tried
    EXPECT_EQ(Engine->ReorgDataBase(), TSrvResult::Done);
}

// A folder the engine may not write names its cause. Keep/ only receives
// kept documents: without it the engine runs, and only the jobs that keep
// there fail. A base folder that cannot be written stops the engine at its
// first working folder.
TEST_F(EngineFixture, AnUnwritableFolderStopsTheEngineOnlyWhereItNeedsIt) {
    Base.Write("Korvel.ini", Settings);
    ASSERT_EQ(Create()->CreateResult(), TSrvCreateResult::RebuildDb);
    {
        ::chmod(Base.Path("Keep").c_str(), 0555);
        const KvOrdinaryAccount Account(Base.Root());
        auto Engine = Create();
        EXPECT_NE(Engine->CreateResult(), TSrvCreateResult::CannotRun);
        EXPECT_TRUE(Capture.Logs().empty());
        EXPECT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    }
    KvTempDir Other;
    ::chmod(Other.Root().c_str(), 0555);
    {
        const KvOrdinaryAccount Account(Other.Root());
        const TSrvObject Engine(Capture.Sink(), Other.Root(), true);
        EXPECT_EQ(Engine.CreateResult(), TSrvCreateResult::CannotRun);
    }
    const auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Code, 9999);
    EXPECT_EQ(Logs[0].Text,
              "Not authorised to use directory: " + Other.Path("Queue") + ": Permission denied");
}

// The base folder, its resources, its settings, its markups and scripts
// and its working folders decide what the engine loads, how it runs, what
// it runs and where it writes. Where every account may write one of them,
// or a group other than the installation's, the engine closes it when it is
// the engine's account's own, and otherwise refuses to run and says how to
// close it. A link is judged by what it leads to.
TEST_F(EngineFixture, AnEntryOutsidersMayWriteIsClosedOrRefused) {
    KvTempDir Elsewhere;
    struct TCase {
        const char* Name;
        std::string Path;
        std::string Changed; // what the mode is read from: the link's target
        unsigned Mode;
        bool Outside;    // the entry's group is nogroup, not the base folder's
        unsigned Mended; // the mode the engine leaves; 0: it refuses whoever owns the entry
        // What the refusal says: {0} the entry, {1} where the link leads.
        const char* Text;
    };
    const TCase Cases[] = {
        {"base folder", Base.Root(), Base.Root(), 0777, false, 0775,
         "The base folder {0} may be written by every account (mode 0777): any account could replace its "
         "resources or its settings. The engine does not run until its owner or root takes that away: "
         "chmod o-w {0}"},
        {"resources", Base.Path("Res"), Base.Path("Res"), 02777, false, 02775,
         "The resources folder {0} may be written by every account (mode 02777): any account could replace "
         "the libraries the programs load. The engine does not run until its owner or root takes that away: "
         "chmod o-w {0}"},
        {"settings", Base.Path("Korvel.ini"), Base.Path("Korvel.ini"), 0666, false, 0664,
         "The settings file {0} may be written by every account (mode 0666): any account could change the "
         "settings. The engine does not run until its owner or root takes that away: chmod o-w {0}"},
        {"markups", Base.Path("Markup"), Base.Path("Markup"), 0777, false, 0775,
         "The markup folder {0} may be written by every account (mode 0777): any account could put in the "
         "markups and the job script the engine runs. The engine does not run until its owner or root takes "
         "that away: chmod o-w {0}"},
        {"administration", Base.Path("Admin"), Base.Path("Admin"), 0777, false, 0775,
         "The administration folder {0} may be written by every account (mode 0777): any account could "
         "replace the certificate stores and the administrators' filters the engine reads. The engine does "
         "not "
         "run until its owner or root takes that away: chmod o-w {0}"},
        {"queue", Base.Path("Queue"), Base.Path("Queue"), 0777, false, 0775,
         "The working folder {0} may be written by every account (mode 0777): any account could put in or "
         "replace the jobs and files the engine works on. The engine does not run until its owner or root "
         "takes that away: chmod o-w {0}"},
        {"received jobs", Base.Path("Queue/Lpd"), Base.Path("Queue/Lpd"), 02777, false, 02775,
         "The working folder {0} may be written by every account (mode 02777): any account could put in or "
         "replace the jobs and files the engine works on. The engine does not run until its owner or root "
         "takes that away: chmod o-w {0}"},
        {"job locks", Base.Path("Temp/Lock"), Base.Path("Temp/Lock"), 01777, false, 01775,
         "The working folder {0} may be written by every account (mode 01777): any account could put in or "
         "replace the jobs and files the engine works on. The engine does not run until its owner or root "
         "takes that away: chmod o-w {0}"},
        {"keep, a link", Base.Path("Keep"), Elsewhere.Root(), 0777, false, 0775,
         "The keep folder {0} (a link to {1}) may be written by every account (mode 0777): any account could "
         "put links where kept documents are written. The engine does not run until its owner or root takes "
         "that away: chmod o-w {0}"},
        // A sticky folder of every account's, as /tmp is, stays as it is.
        {"keep, a link to a shared folder", Base.Path("Keep"), Elsewhere.Root(), 01777, false, 0,
         "The keep folder {0} (a link to {1}) may be written by every account (mode 01777): any account "
         "could put links where kept documents are written. The engine does not run until {0} leads to a "
         "folder of the installation's own"},
        {"markups of an outside group", Base.Path("Markup"), Base.Path("Markup"), 02775, true, 02755,
         "The markup folder {0} may be written by the group nogroup, which is not the installation's (mode "
         "02775): any of its members could put in the markups and the job script the engine runs. The "
         "engine does not run until its owner or root takes that away: chmod g-w {0}"},
        {"finished jobs of an outside group and every account", Base.Path("Queue/Final"),
         Base.Path("Queue/Final"), 0777, true, 0755,
         "The working folder {0} may be written by every account (mode 0777): any account could put in or "
         "replace the jobs and files the engine works on. The engine does not run until its owner or root "
         "takes that away: chmod go-w {0}"},
    };
    Base.Write("Korvel.ini", Settings);
    for (const char* Folder : {"Res", "Markup", "Admin", "Queue/Lpd", "Queue/Final", "Temp/Lock"})
        fs::create_directories(Base.Path(Folder));
    fs::create_directory_symlink(Elsewhere.Root(), Base.Path("Keep"));
    const auto ModeOf = [](const std::string& Path) {
        struct stat St {};
        ::stat(Path.c_str(), &St);
        return St.st_mode & 07777;
    };
    const auto ExpectRefused = [&](const TCase& C) {
        EXPECT_EQ(Create()->CreateResult(), TSrvCreateResult::CannotRun);
        EXPECT_EQ(ModeOf(C.Changed), C.Mode);
        const auto Logs = Capture.Logs();
        ASSERT_EQ(Logs.size(), 1u);
        EXPECT_EQ(Logs[0].Code, 9999);
        EXPECT_EQ(Logs[0].Text, fmt::format(fmt::runtime(C.Text), C.Path, C.Changed));
        Capture.Clear();
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const unsigned Before = ModeOf(C.Changed);
        // The engine's own: closed, and the engine runs.
        const bool Root = ::geteuid() == 0;
        if (C.Outside && !Root)
            continue; // only root can give an entry to a group it is not in
        const gid_t Group = C.Outside ? 65534 : static_cast<gid_t>(-1);
        ASSERT_EQ(::chown(C.Changed.c_str(), static_cast<uid_t>(-1), Group), 0);
        ASSERT_EQ(::chmod(C.Changed.c_str(), C.Mode), 0);
        if (C.Mended != 0) {
            EXPECT_NE(Create()->CreateResult(), TSrvCreateResult::CannotRun);
            EXPECT_EQ(ModeOf(C.Changed), C.Mended);
            EXPECT_TRUE(Capture.Logs().empty());
        } else {
            ExpectRefused(C);
        }
        // Another account's: refused, and left as it is.
        if (Root) {
            ASSERT_EQ(::chown(C.Changed.c_str(), 65534, Group), 0);
            ASSERT_EQ(::chmod(C.Changed.c_str(), C.Mode), 0);
            ExpectRefused(C);
            ASSERT_EQ(::chown(C.Changed.c_str(), 0, 0), 0);
        }
        ASSERT_EQ(::chmod(C.Changed.c_str(), Before), 0);
    }
}

// What the engine runs or reads as settings must be root's or the engine's
// account's, whatever its mode: another account could change it at will.
// The start stops at the first that is not, named as the link leads, with
// the mend, and changes nothing: a file is handed to the engine's account,
// but a folder stays its owner's, and what the engine uses leaves it.
TEST_F(EngineFixture, WhatTheEngineRunsOfAnotherAccountIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    KvTempDir Elsewhere;
    const std::string Outside = Elsewhere.Path("res");
    fs::create_directory(Outside);
    struct TCase {
        const char* Name;
        std::string Path;    // the entry the engine reads
        std::string Changed; // the one given to nobody: the link's target
        unsigned Mode;
        const char* What;
        const char* Mend; // {0}: the entry given to nobody
    };
    const char* const Moved =
        "what the service uses moved out of {0} into a folder of the installation's own";
    Base.Write("Korvel.ini", Settings);
    for (const char* Folder : {"Markup", "Admin"})
        fs::create_directories(Base.Path(Folder));
    fs::create_directory_symlink(Outside, Base.Path("Res"));
    const TCase Cases[] = {
        {"markups", Base.Path("Markup"), Base.Path("Markup"), 0755, "The markup folder", Moved},
        {"resources, a link", Base.Path("Res"), Outside, 0755, "The resources folder", Moved},
        {"settings", Base.Path("Korvel.ini"), Base.Path("Korvel.ini"), 0644, "The settings file",
         "chown root {0}"},
        {"administration", Base.Path("Admin"), Base.Path("Admin"), 0700, "The administration folder", Moved},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_EQ(::chown(C.Changed.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(C.Changed.c_str(), C.Mode), 0);
        EXPECT_EQ(Create()->CreateResult(), TSrvCreateResult::CannotRun);
        const auto Logs = Capture.Logs();
        ASSERT_EQ(Logs.size(), 1u);
        EXPECT_EQ(Logs[0].Code, 9999);
        const std::string Named = C.Path == C.Changed ? C.Path : C.Path + ": " + C.Changed;
        EXPECT_EQ(
            Logs[0].Text,
            fmt::format("{} {} belongs to the account nobody, which is neither root, nor the account the "
                        "service runs as (root), nor a member of its group (root): the account nobody could "
                        "change what the engine runs. "
                        "The engine does not run until that is mended: {}",
                        C.What, Named, fmt::format(fmt::runtime(C.Mend), C.Changed)));
        struct stat St {};
        ASSERT_EQ(::stat(C.Changed.c_str(), &St), 0);
        EXPECT_EQ(St.st_uid, 65534u);
        EXPECT_EQ(St.st_mode & 07777, C.Mode);
        Capture.Clear();
        ASSERT_EQ(::chown(C.Changed.c_str(), 0, 0), 0);
    }
    EXPECT_NE(Create()->CreateResult(), TSrvCreateResult::CannotRun);
    EXPECT_TRUE(Capture.Logs().empty());
}

// Settings there but closed to the engine's account stop it with the
// reason and the command that opens them, as every file the service cannot
// read does.
TEST_F(EngineFixture, SettingsTheEngineCannotReadSayWhyAndHowToOpenThem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives the settings to an account and a group";
    struct TCase {
        const char* Name;
        unsigned Owner;
        unsigned Mode;
        const char* Fault;
        const char* Mend;
    };
    const TCase Cases[] = {
        {"closed to the group", 0, 0600, "may not be read by its group nogroup (mode 0600)", "chmod g+r"},
        {"closed to its owner", 65534, 0200,
         "may not be read by its owner nobody, the service's account (mode 0200)", "chmod u+r"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Elsewhere;
        ASSERT_EQ(::chmod(Elsewhere.Root().c_str(), 0755), 0);
        const std::string Ini = Elsewhere.Write("Korvel.ini", Settings);
        ASSERT_EQ(::chown(Ini.c_str(), C.Owner, 65534), 0);
        ASSERT_EQ(::chmod(Ini.c_str(), C.Mode), 0);
        auto Engine = Create();
        Capture.Clear();
        {
            const KvOrdinaryAccount Account(Base.Root());
            EXPECT_EQ(Engine->Initialise(Ini), TSrvResult::Failed);
        }
        const auto Logs = Capture.Logs();
        ASSERT_EQ(Logs.size(), 1u);
        EXPECT_EQ(Logs[0].Code, 9999);
        EXPECT_EQ(Logs[0].Text,
                  fmt::format("The settings file ({0}) cannot be read by the service (the account "
                              "nobody): it {1}. It is read once that is mended: {2} {0}",
                              Ini, C.Fault, C.Mend));
    }
}

TEST_F(EngineFixture, InvalidSettingsKeepThePreviousOnesInForce) {
    auto Engine = Create();
    Base.Write("Korvel.ini", Settings);
    EXPECT_EQ(Engine->Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
    const auto Before = Engine->Context().CurrentIniDesc();
    ASSERT_TRUE(Before);
    Base.Write("Other.ini", "[LPD]\r\nPORT=1\r\n");
    EXPECT_EQ(Engine->Initialise(Base.Path("Other.ini")), TSrvResult::Failed);
    EXPECT_EQ(Engine->Context().CurrentIniDesc(), Before);
    const auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Code, 9999);
    EXPECT_FALSE(Logs[0].Text.empty());
}

TEST_F(EngineFixture, StartAfterACodePageFailureLoadsTheTablesAgain) {
    auto Engine = Create();
    Base.Write("Korvel.ini", Settings);
    ASSERT_EQ(Engine->Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
    EXPECT_EQ(Engine->Start(false), TSrvResult::Failed);
    auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Code, 2);
    EXPECT_EQ(
        Logs[0].Text.rfind("Missing Translation table for Language: 0 (the default table is Ebcdic.txt", 0),
        0u)
        << Logs[0].Text;
    EXPECT_EQ(Engine->TransTable(), nullptr);
    // Still no tables: the second start fails the same way, never "running".
    EXPECT_EQ(Engine->Start(false), TSrvResult::Failed);
    EXPECT_EQ(Capture.Logs().size(), 2u);
    AddResources();
    EXPECT_EQ(Engine->Start(false), TSrvResult::Done);
    EXPECT_NE(Engine->TransTable(), nullptr);
    EXPECT_TRUE(Engine->Step(1)->Active());
    EXPECT_TRUE(Engine->Step(2)->Active());
    EXPECT_FALSE(Engine->Step(3)->Active());
    EXPECT_TRUE(Engine->StartMail());
    EXPECT_TRUE(Engine->Step(3)->Active());
    EXPECT_TRUE(Engine->Stop());
    EXPECT_EQ(Engine->TransTable(), nullptr);
    EXPECT_FALSE(Engine->Step(1)->Active());
}

TEST_F(EngineFixture, RebuildReadsTheQueuesFinalFirstAndSkipsForeignNames) {
    Control("Final", "LP000020.Con", "0C");
    Control("Lpd", "LP000020.Con", "1C"); // read last: its record stands
    Control("Work", "LP000021.Con", "2C", "bob");
    Control("Final", "LP12345X.Con", "0C");
    Control("Final", "LP0000001.Con", "0C");
    Base.Write("Queue/Hold/LP000022.Con", "[LPD]\r\nHOST=as400\r\n"); // no [WORK]
    auto Engine = Create();
    ASSERT_EQ(Engine->CreateResult(), TSrvCreateResult::RebuildDb);
    ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    auto Found = Records();
    ASSERT_EQ(Found.size(), 3u);
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Found[0].first, "LP000020");
    EXPECT_EQ(StatCodeOf(Found[0].second), "1C");
    EXPECT_EQ(Found[1].first, "LP000021");
    // A held job whose control file lost its [WORK] section is kept, failed.
    EXPECT_EQ(Found[2].first, "LP000022");
    EXPECT_EQ(StatCodeOf(Found[2].second), "0M");
    EXPECT_FALSE(fs::exists(Base.Path("Queue/Hold/LP000022.Con")));
    EXPECT_EQ(KvReadAll(Base.Path("Queue/Final/LP000022.Bad")), "[LPD]\r\nHOST=as400\r\n");
    // The database is group-readable, never world-readable.
    const auto Perms = fs::status(Base.Path("Temp/JobsData.gdb")).permissions();
    EXPECT_NE(Perms & fs::perms::group_read, fs::perms::none);
    EXPECT_EQ(Perms & fs::perms::others_all, fs::perms::none);
}

TEST_F(EngineFixture, ADamagedDatabaseIsSetAsideAndRebuiltFromTheControlFiles) {
    // A sound database of one job, as a clean stop leaves it.
    Control("Final", "LP000030.Con", "0C");
    Base.Write("Korvel.ini", Settings);
    {
        auto Engine = Create();
        ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    }
    const std::string Sound = *KvReadFile(Base.Path("Temp/JobsData.gdb"));
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    std::string BadHeader = Sound;
    for (size_t I = 0; I < 16; ++I)
        BadHeader[I] = static_cast<char>(0xA5);
    std::string Random(Sound.size(), '\0');
    for (size_t I = 0; I < Random.size(); ++I)
        Random[I] = static_cast<char>((I * 7919 + 13) & 0xFF);
    const TCase Cases[] = {
        {"bad header", BadHeader},
        {"truncated", Sound.substr(0, Sound.size() / 3)},
        {"random bytes", Random},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Base.Write("Temp/JobsData.gdb", Case.Bytes);
        fs::remove(Base.Path("Temp/JobsData.damaged"));
        auto Engine = Create();
        EXPECT_EQ(Engine->CreateResult(), TSrvCreateResult::RebuildDb);
        ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
        EXPECT_TRUE(Capture.Logs().empty());
        EXPECT_EQ(*KvReadFile(Base.Path("Temp/JobsData.damaged")), Case.Bytes);
        const auto Found = Records();
        ASSERT_EQ(Found.size(), 1u);
        EXPECT_EQ(Found[0].first, "LP000030");
    }
}

// Something that is no file where the job database belongs (a folder a
// restore made, a named pipe) stops the start, and its message says what is
// there and what to do; nothing of it is touched, and no open waits on it.
TEST_F(EngineFixture, NoFileWhereTheDatabaseBelongsStopsTheStartAndSaysWhatItIs) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string&)> Make;
        const char* Is;
    };
    const TCase Cases[] = {
        {"folder", [](const std::string& Path) { fs::create_directories(Path + "/backup"); }, "a folder"},
        {"named pipe", [](const std::string& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0660), 0); },
         "no file (a named pipe, a socket or a device)"},
    };
    Base.Write("Korvel.ini", Settings);
    const std::string Path = Base.Path("Temp/JobsData.gdb");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::create_directories(Base.Path("Temp"));
        C.Make(Path);
        Capture.Clear();
        auto Engine = Create();
        EXPECT_EQ(Engine->BuildDataBase(), TSrvResult::Failed);
        const auto Logs = Capture.Logs();
        ASSERT_EQ(Logs.size(), 1u);
        EXPECT_EQ(Logs[0].Code, 9998);
        EXPECT_EQ(Logs[0].Text, "Unable to open jobs-database: " + Path + " is " + C.Is +
                                    ", not the job database's file. Move it out of the way: the next start "
                                    "makes the job database anew from the jobs' control files.");
        EXPECT_EQ(fs::is_directory(Path), std::string(C.Name) == "folder");
        Engine.reset();
        fs::remove_all(Path);
    }
}

TEST_F(EngineFixture, RecordsAreUpdatedListedIntoASocketAndKeptByReorganisation) {
    auto Engine = Create();
    ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    // An empty database lists only the end-of-list message.
    auto [Host, Engine0] = KvMessageSocketPair();
    EXPECT_TRUE(Engine->PipeDbRecords(Engine0));
    EXPECT_EQ(KvReceiveMessage(Host), std::string("\0", 1));

    EXPECT_EQ(Engine->UpdateDbRecord("LP000001", "one"), TSrvResult::Done);
    EXPECT_EQ(Engine->UpdateDbRecord("LP000002", "two"), TSrvResult::Done);
    EXPECT_EQ(Engine->UpdateDbRecord("LP000002", "two again"), TSrvResult::Done);
    EXPECT_NE(Engine->UpdateDbRecord("LP000009", nullptr), TSrvResult::Done); // no such record
    // A name that is no job's stores nothing, whichever client sends it.
    for (const char* Name : {"LP0001", "LP00000123", "", "Report"})
        EXPECT_EQ(Engine->UpdateDbRecord(Name, "stray"), TSrvResult::Failed) << Name;
    EXPECT_TRUE(Engine->PipeDbRecords(Engine0));
    std::vector<std::string> Listed;
    for (int I = 0; I < 3; ++I)
        Listed.push_back(KvReceiveMessage(Host).value_or("?"));
    EXPECT_EQ(Listed.back(), std::string("\0", 1));
    Listed.pop_back();
    std::sort(Listed.begin(), Listed.end());
    EXPECT_EQ(Listed, (std::vector<std::string>{"one", "two again"}));

    EXPECT_EQ(Engine->ReorgDataBase(), TSrvResult::Done);
    EXPECT_FALSE(fs::exists(Base.Path("Temp/JobsTemp.gdb")));
    EXPECT_EQ(Engine->UpdateDbRecord("LP000001", nullptr), TSrvResult::Done); // the reopened handle works
    EXPECT_EQ(Records(), (std::vector<std::pair<std::string, std::string>>{{"LP000002", "two again"}}));

    // A reader that went away is a failed listing, not a dead process.
    KvCloseSocket(Host);
    EXPECT_FALSE(Engine->PipeDbRecords(Engine0));
    KvCloseSocket(Engine0);
}

// A record that the job lists cannot carry is refused; one that is in the
// database all the same (stored by an older program) is left out of the
// list, and the jobs after it are still listed.
TEST_F(EngineFixture, RecordsTheListCannotCarryAreRefusedAndSkipped) {
    auto Engine = Create();
    ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    const std::string Bad[] = {"", std::string("\0rest", 5), "\x01reply", "\x02", "\x03notify", "\x1Fx"};
    for (const std::string& Record : Bad) {
        SCOPED_TRACE(testing::PrintToString(Record));
        EXPECT_EQ(Engine->UpdateDbRecord("LP000001", Record.c_str()), TSrvResult::Failed);
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Engine->UpdateDbRecord("LP000002", "report.txt\r\n"), TSrvResult::Done);
    // A job without a spooled file's name: its record begins with an empty line.
    EXPECT_EQ(Engine->UpdateDbRecord("LP000004", "\r\n13/12/24\r\n"), TSrvResult::Done);
    for (size_t I = 0; I < std::size(Bad); ++I)
        ASSERT_TRUE(Engine->Context().JobsDb()->Store("LP00010" + std::to_string(I), Bad[I]));
    ASSERT_TRUE(Engine->Context().JobsDb()->Store("LP000003", "held.txt\r\n"));
    auto [Host, Engine0] = KvMessageSocketPair();
    EXPECT_TRUE(Engine->PipeDbRecords(Engine0));
    std::vector<std::string> Listed;
    for (std::optional<std::string> Message;
         (Message = KvReceiveMessage(Host)) && *Message != std::string("\0", 1);)
        Listed.push_back(*Message);
    std::sort(Listed.begin(), Listed.end());
    EXPECT_EQ(Listed, (std::vector<std::string>{"\r\n13/12/24\r\n", "held.txt\r\n", "report.txt\r\n"}));
    KvCloseSocket(Host);
    KvCloseSocket(Engine0);
}

// A monitor changes a job's files itself and then sends its record; a
// record that never reached the service (it stopped meanwhile) is made to
// agree with the control file at the next start, rebuild or not. The start
// does it once its listener is open: it waits for the records to agree.
TEST_F(EngineFixture, AtStartEachRecordAgreesWithItsControlFile) {
    Base.Write("Korvel.ini", Settings);
    Control("Hold", "LP000050.Con", "2M");  // cancelled below
    Control("Mail", "LP000051.Con", "1M");  // deleted below
    Control("Mail", "LP000052.Con", "1M");  // left alone
    Control("Final", "LP000053.Con", "0C"); // changed where it is
    Control("Work", "LP000054.Con", "1K");  // held, and its record reached the service
    {
        auto Engine = Create();
        ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    }
    const auto Before = Records();
    ASSERT_EQ(Before.size(), 5u);
    // What the actions did on disk.
    fs::remove(Base.Path("Queue/Hold/LP000050.Con"));
    Control("Final", "LP000050.Con", "8M");
    fs::remove(Base.Path("Queue/Mail/LP000051.Con"));
    Control("Final", "LP000053.Con", "8C");
    fs::last_write_time(Base.Path("Queue/Final/LP000053.Con"),
                        fs::last_write_time(Base.Path("Queue/Final/LP000053.Con")) + std::chrono::minutes(5));
    fs::remove(Base.Path("Queue/Work/LP000054.Con"));
    Control("Hold", "LP000054.Con", "2K");
    Control("Mail", "LP000055.Con", "1M"); // a job without a record
    auto Engine = Create();
    ASSERT_EQ(Engine->CreateResult(), TSrvCreateResult::Ready);
    // The held job's record reached the service before it stopped.
    TJdescBase Held(Engine->Context(), Base.Path("Queue/Hold/LP000054.Con"));
    ASSERT_TRUE(Held.ReadSummary());
    const std::string HeldRecord = Held.BuildDbRecord();
    {
        auto Db = TJobsDb::OpenWriter(Base.Path("Temp/JobsData.gdb"), Base.Path("Temp/JobsData.lock"));
        ASSERT_TRUE(Db->Store("LP000054", HeldRecord));
    }
    StartAsTheService(*Engine);
    ASSERT_TRUE(KvWaitUntil([&] {
        const auto Now = Records();
        return StatCodeOf(RecordOf(Now, "LP000050")) == "8M" && RecordOf(Now, "LP000051") == "<none>" &&
               StatCodeOf(RecordOf(Now, "LP000053")) == "8C" && StatCodeOf(RecordOf(Now, "LP000055")) == "1M";
    })) << testing::PrintToString(Records());
    const auto After = Records();
    EXPECT_NE(RecordOf(After, "LP000050").find("\r\n/Queue/Final/LP000050.Con\r\n"), std::string::npos);
    EXPECT_EQ(RecordOf(After, "LP000052"), RecordOf(Before, "LP000052"));
    EXPECT_EQ(RecordOf(After, "LP000054"), HeldRecord);
    EXPECT_EQ(After.size(), 5u);
}

// A control file of a step's queue or of Queue/Hold that lost its [WORK]
// section (a disk that filled, a power loss) is no job a step can take: a
// normal start keeps the job failed in Queue/Final with all its files, its
// control file's bytes as .Bad, and its record says so, as a rebuild does.
TEST_F(EngineFixture, AtANormalStartAControlFileWithoutItsStateIsKeptFailed) {
    struct TCase {
        const char* Queue;
        const char* Job;
        const char* StatCode; // of the failed job
    };
    const TCase Cases[] = {
        {"Mail", "LP000080", "0M"}, {"Hold", "LP000081", "0M"}, {"Work", "LP000082", "0K"}};
    const std::string Bad = "[LPD]\r\nHOST=as400\r\nQUEUE=PRT01\r\nUSER=alice\r\n";
    Base.Write("Korvel.ini", Settings);
    // The records of converted jobs, as a clean stop leaves them.
    for (const TCase& C : Cases)
        Control("Final", std::string(C.Job) + ".Con", "3C");
    {
        auto Engine = Create();
        ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    }
    for (const TCase& C : Cases) {
        fs::remove(Base.Path("Queue/Final/"s + C.Job + ".Con"));
        Base.Write("Queue/"s + C.Queue + "/" + C.Job + ".Con", Bad);
        Base.Write("Queue/"s + C.Queue + "/" + C.Job + ".pdf", "%PDF-1.4");
    }
    auto Engine = Create();
    ASSERT_EQ(Engine->CreateResult(), TSrvCreateResult::Ready);
    StartAsTheService(*Engine);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Queue);
        const std::string Final = "\r\n"s + C.StatCode + "\r\n/Queue/Final/" + C.Job + ".Con\r\n";
        EXPECT_TRUE(KvWaitUntil([&] { return RecordOf(Records(), C.Job).find(Final) != std::string::npos; }))
            << RecordOf(Records(), C.Job);
        const std::string Con = KvReadAll(Base.Path("Queue/Final/"s + C.Job + ".Con"));
        EXPECT_NE(Con.find("STATCODE="s + C.StatCode + "\r\n"), std::string::npos) << Con;
        EXPECT_NE(Con.find("USER=alice\r\n"), std::string::npos) << Con;
        EXPECT_EQ(KvReadAll(Base.Path("Queue/Final/"s + C.Job + ".Bad")), Bad);
        EXPECT_EQ(KvReadAll(Base.Path("Queue/Final/"s + C.Job + ".pdf")), "%PDF-1.4");
        EXPECT_FALSE(fs::exists(Base.Path("Queue/"s + C.Queue + "/" + C.Job + ".Con")));
        EXPECT_FALSE(fs::exists(Base.Path("Queue/"s + C.Queue + "/" + C.Job + ".pdf")));
    }
}

// The reorganisation a start asks for runs beside the started engine, once
// its listener is open: every record is in the reorganised database. A copy
// that cannot be made leaves the database as it is, and the engine runs on.
TEST_F(EngineFixture, AStartReorganisesBesideTheRunningEngine) {
    for (int Job = 1; Job <= 2000; ++Job)
        Control("Final", fmt::format("LP{:06}.Con", Job), "0C");
    {
        auto First = Create();
        ASSERT_EQ(First->BuildDataBase(), TSrvResult::Done);
    }
    ASSERT_EQ(Records().size(), 2000u);
    for (const bool CopyFails : {false, true}) {
        SCOPED_TRACE(CopyFails);
        if (CopyFails)
            fs::create_directories(Base.Path("Temp/JobsTemp.gdb/x"));
        auto Engine = Create();
        ASSERT_EQ(Engine->CreateResult(), TSrvCreateResult::Ready);
        Base.Write("Korvel.ini", Settings);
        AddResources();
        ASSERT_EQ(Engine->Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
        ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
        ASSERT_EQ(Engine->ReorgDataBase(), TSrvResult::Done);
        // Nothing is done before the start.
        EXPECT_TRUE(Engine->ReorganisationPending());
        EXPECT_EQ(fs::exists(Base.Path("Temp/JobsTemp.gdb")), CopyFails);
        ASSERT_EQ(Engine->Start(false), TSrvResult::Done);
        ASSERT_TRUE(KvWaitUntil([&] { return !Engine->ReorganisationPending(); }));
        EXPECT_FALSE(Engine->CannotRun());
        EXPECT_EQ(fs::is_directory(Base.Path("Temp/JobsTemp.gdb")), CopyFails);
        EXPECT_EQ(Engine->UpdateDbRecord("LP009999", "the handle works"), TSrvResult::Done);
        Engine->SynchDataBase();
        const auto Now = Records();
        EXPECT_EQ(Now.size(), 2001u);
        EXPECT_EQ(RecordOf(Now, "LP009999"), "the handle works");
        EXPECT_NE(RecordOf(Now, "LP001999").find("/Queue/Final/LP001999.Con"), std::string::npos);
        EXPECT_EQ(Engine->UpdateDbRecord("LP009999", nullptr), TSrvResult::Done);
        ASSERT_TRUE(KvWaitUntil([&] { return Engine->Stop(); }));
    }
}

TEST_F(EngineFixture, FailedReorganisationClosesTheDatabaseAndTheEngineCannotRun) {
    // A database this engine has just rebuilt is compact: nothing to do.
    auto Engine = Create();
    ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    ASSERT_EQ(Engine->ReorgDataBase(), TSrvResult::Done);
    Engine.reset();
    Engine = Create();
    ASSERT_EQ(Engine->CreateResult(), TSrvCreateResult::Ready);
    StartAsTheService(*Engine);
    ASSERT_TRUE(KvWaitUntil([&] { return Engine->Stop(); }));
    // A stopped engine reorganises at once: a folder where the
    // reorganisation file belongs makes it fail.
    fs::create_directories(Base.Path("Temp/JobsTemp.gdb/x"));
    EXPECT_EQ(Engine->ReorgDataBase(), TSrvResult::Failed);
    EXPECT_TRUE(Engine->CannotRun());
    EXPECT_EQ(Engine->Context().JobsDb(), nullptr);
    EXPECT_FALSE(Engine->PipeDbRecords(-1));
    Engine.reset();
    EXPECT_TRUE(fs::exists(Base.Path("Temp/JobsData.tmp"))); // the next start rebuilds
}

TEST_F(EngineFixture, PurgeRemovesTheRecordsOfPurgedJobsOnly) {
    Control("Final", "LP000001.Con", "0C");
    Control("Final", "LP000002.Con", "0C");
    Control("Final", "LX000003.Con", "0C");
    const auto Old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(Base.Path("Queue/Final/LP000001.Con"), Old);
    auto Engine = Create();
    ASSERT_TRUE(Engine->PurgeJobs(10, 0));
    ASSERT_EQ(Engine->BuildDataBase(), TSrvResult::Done);
    EXPECT_EQ(Engine->UpdateDbRecord("LX000003", "mail job"), TSrvResult::Done);
    ASSERT_TRUE(Engine->PurgeJobs(10, 1));
    ASSERT_TRUE(Engine->PurgeJobs(10, 2));
    Engine->PurgeDbRecords();
    ASSERT_TRUE(Engine->PurgeJobs(10, 3));
    std::vector<std::string> Keys;
    for (const auto& R : Records())
        Keys.push_back(R.first);
    std::sort(Keys.begin(), Keys.end());
    EXPECT_EQ(Keys, (std::vector<std::string>{"LP000002", "LX000003"}));
    EXPECT_FALSE(fs::exists(Base.Path("Queue/Final/LX000003.Con")));
    EXPECT_EQ(std::string(Engine->GetNextJob()), "LP000004");
}

TEST_F(EngineFixture, FailedReceptionQueuesAnErrorReportOnlyWhenReportsAreMailed) {
    struct ReportCase {
        const char* Name;
        const char* OnError;
        bool Report;
    };
    const ReportCase Cases[] = {
        {"reports mailed", "[ONERROR]\r\nMAIL=1\r\nTO=admin@example.com\r\n", true},
        {"reports off", "[ONERROR]\r\nMAIL=0\r\nTO=admin@example.com\r\n", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        auto Engine = std::make_unique<TSrvObject>(Capture.Sink(), Dir.Root(), true);
        Dir.Write("Korvel.ini", std::string(Settings) + C.OnError);
        ASSERT_EQ(Engine->Initialise(Dir.Path("Korvel.ini")), TSrvResult::Done);
        TJdescBase Job(Engine->Context(), Dir.Path("Queue/Final/LP000007.Con"));
        Job.ErrorCode = 9995;
        Job.ErrorText = "Connection lost.";
        Engine->LpdJobEnd(&Job);
        const std::string Report = KvReadAll(Dir.Path("Queue/Mail/LX000007.Con"));
        EXPECT_EQ(!Report.empty(), C.Report);
        if (C.Report) {
            EXPECT_NE(Report.find("admin@example.com"), std::string::npos) << Report;
        }
    }
}

// One job's control file that cannot move on is that job's error: no engine
// message, on which the service would end.
TEST_F(EngineFixture, AControlFileThatCannotMoveOnIsNoEngineMessage) {
    auto Engine = Create();
    ASSERT_EQ(Engine->Initialise(Base.Write("Korvel.ini", Settings)), TSrvResult::Done);
    const std::string Con = Base.Write("Queue/Lpd/LP000123.Con", "[WORK]\r\nSTATCODE=1C\r\n");
    Capture.Clear();
    TJdescBase Job(Engine->Context(), Con);
    EXPECT_FALSE(Job.MoveToNextQueue(Base.Path("Queue/Missing")));
    EXPECT_EQ(Job.ErrorCode, 7777);
    EXPECT_TRUE(Capture.Logs().empty());
}

TEST_F(EngineFixture, TheEngineReadsPasswordsWithTheInstallationsKey) {
    const std::string Key = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    Base.Write("Res/Crypt.key", Key + "\n");
    auto Engine = Create();
    EXPECT_EQ(TCryptBase().Key(), Key);
    // A POP3 password scrambled with that key is read as it was written.
    TCryptBase Crypt;
    Crypt.FSetPlain("pop pass");
    Base.Write("Korvel.ini", std::string(Settings) + "[POP3]\r\nPASS=" + Crypt.Crypt() + "\r\n");
    EXPECT_EQ(Engine->Initialise(Base.Path("Korvel.ini")), TSrvResult::Done);
    EXPECT_EQ(Engine->Context().CurrentIniDesc()->Pop3Pass, "pop pass");
    Engine.reset();
    fs::remove(Base.Path("Res/Crypt.key"));
    TCryptBase::LoadInstallationKey(Base.Path("Res"));
}
