#include "engine/steps/StepBase.h"

#include <atomic>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "engine/security/PdfSecurity.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescWrite.h"
#include "jobs/JobsDb.h"
#include "settings/IniDesc.h"
#include "platform/KvError.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A step on Queue/Lpd whose jobs move to Queue/Work, or stay (Leave), and
// whose first job can be held inside ProcessJob until the test lets it go.
class TTestStep : public TStepBase {
public:
    using TStepBase::TStepBase;
    bool Leave = false;
    bool Throw = false;
    bool HoldFirst = false;
    // Defer: the job's move is its end, handed to the finisher; each end
    // waits until EndsGate ends have started.
    bool Defer = false;
    bool ToFinal = false; // deferred ends move the job to Queue/Final and say so
    int EndsGate = 0;
    int EndsStarted = 0, EndsNow = 0, MostEndsAtOnce = 0;
    int Passes = 0;
    int Processed = 0;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Inside = false, Released = false;

    bool ProcessJob(const std::string& ConPath) override {
        {
            std::unique_lock Lock(Mutex);
            if (HoldFirst && Processed == 0) {
                Inside = true;
                Changed.notify_all();
                Changed.wait(Lock, [this] { return Released; });
            }
            ++Processed;
        }
        if (Throw)
            throw KvError(9980, "PDF data-streams are not supported.");
        if (Defer) {
            FinishLater(ConPath, [this, ConPath] {
                {
                    std::unique_lock Lock(Mutex);
                    ++EndsStarted;
                    MostEndsAtOnce = std::max(MostEndsAtOnce, ++EndsNow);
                    Changed.notify_all();
                    Changed.wait_for(Lock, std::chrono::seconds(KvWaitLimitSeconds),
                                     [this] { return EndsStarted >= EndsGate; });
                }
                Move(ConPath);
                std::lock_guard Lock(Mutex);
                --EndsNow;
                return ToFinal ? TJobLeft::Finished : TJobLeft::Moved;
            });
            return true;
        }
        Move(ConPath);
        return true;
    }
    void Move(const std::string& ConPath) {
        if (!Leave)
            fs::rename(ConPath, BaseDir() + (ToFinal ? "/Queue/Final/" : "/Queue/Work/") +
                                    fs::path(ConPath).filename().string());
    }
    void AfterRun() override {}
    void ScanQueue() override {
        ++Passes;
        TStepBase::ScanQueue();
    }
    using TStepBase::FSetJobErrors;
    using TStepBase::LoadSigning;
    using TStepBase::RunJob;
    using TStepBase::SecureOrSign;
    using TStepBase::StartSecured;
    using TStepBase::Tick;
    using TStepBase::TJobEnd;
    using TStepBase::UseSecurity;
};

// Records what the step asks of the securing, and fails as the securing
// does when Fails is set.
struct TFakeSecurity : TPdfSecurity {
    struct TCall {
        std::string Path;
        int Level;
        unsigned Permissions;
        std::string User, Owner;
    };
    std::vector<TCall>* Calls;
    bool Fails = false;
    void Apply(const std::string& Path, int Level, unsigned Permissions, const std::string& User,
               const std::string& Owner) override {
        Calls->push_back({Path, Level, Permissions, User, Owner});
        if (Fails)
            throw KvError(ErrSecureFailed, TextCannotSecure, Path + ": damaged");
    }
};

// Records what the step hands the signing and answers with the results set.
struct TFakeSigning : TPdfSigning {
    std::vector<std::vector<std::string>>* Calls;
    int LoadResult = 0, SignResult = 0;
    TSignResult LoadCert(const std::vector<std::string>& Params) override {
        Calls->push_back(Params);
        if (LoadResult == 0)
            return {};
        return {LoadResult, "WIDTH is no number"};
    }
    TSignResult SignFile(const std::vector<std::string>& Params) override {
        Calls->push_back(Params);
        if (SignResult == 0)
            return {};
        return {SignResult, "Certificate store 2 is empty"};
    }
};

// A fake signing registered for the life of the object, and taken away again
// even when a test ends early: each signing the step makes records its calls
// in Calls and answers with the results set at the time it is made.
struct TRegisteredSigning {
    std::vector<std::vector<std::string>> Calls;
    int LoadResult = 0, SignResult = 0;

    TRegisteredSigning() {
        KvRegisterPdfSigning([this](const std::string&) {
            auto Fake = std::make_unique<TFakeSigning>();
            Fake->Calls = &Calls;
            Fake->LoadResult = LoadResult;
            Fake->SignResult = SignResult;
            return Fake;
        });
    }
    ~TRegisteredSigning() { KvRegisterPdfSigning(nullptr); }
    TRegisteredSigning(const TRegisteredSigning&) = delete;
    TRegisteredSigning& operator=(const TRegisteredSigning&) = delete;
};

struct StepFixture : ::testing::Test {
    KvTempDir Base;
    TCaptureSink Capture;
    TEngineContext Context{Base.Root()};
    TTestStep Step{Base.Root(), 1};

    StepFixture() {
        Context.CreateFolders();
        Context.FSetHostSink(Capture.Sink());
        Step.FSetQueueFolder(Base.Path("Queue/Lpd"));
        Step.FSetCategory(ecConversion);
        Step.FSetContext(&Context);
    }
    void Job(const std::string& Name) { Base.Write("Queue/Lpd/" + Name, "[WORK]\r\n"); }
    // Queues LP000001 and LP000002, starts the step and lets it take them:
    // the step's logs.
    std::vector<TCapturedMsg> RunOverTwoJobs() {
        Job("LP000001.Con");
        Job("LP000002.Con");
        Step.Start();
        EXPECT_FALSE(Step.Run(nullptr));
        return Capture.Logs();
    }
    // Whether a worker got inside the step (and holds there, with HoldFirst).
    bool WaitUntilInside() {
        std::unique_lock Lock(Step.Mutex);
        return Step.Changed.wait_for(Lock, std::chrono::seconds(KvWaitLimitSeconds),
                                     [&] { return Step.Inside; });
    }
    // Lets the worker held inside the step go on.
    void ReleaseInside() {
        std::lock_guard Lock(Step.Mutex);
        Step.Released = true;
        Step.Changed.notify_all();
    }
    // Settings for mail with the lines SignLines in [SIGN], and a job waiting
    // in the mail queue; the path of its control file.
    std::string MailJobWithSigning(const std::string& SignLines) {
        Context.FSetCurrentIniDesc(std::make_shared<TIniDesc>(
            Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n[SIGN]\r\n" + SignLines)));
        return Base.Write("Queue/Mail/LP000001.Con", "[WORK]\r\nSTATCODE=1C\r\n");
    }
};

} // namespace

TEST_F(StepFixture, WorkerFindingTheStepBusyGetsOneExtraPassFromTheWorkerInside) {
    Job("LP000001.Con");
    Step.HoldFirst = true;
    std::vector<TWorkerKind> Woken;
    Step.OnWake = [&](TStepBase&, TWorkerKind Kind) { Woken.push_back(Kind); };
    Step.Start();
    bool FirstResult = true;
    std::thread First([&] { FirstResult = Step.Run(nullptr); });
    ASSERT_TRUE(WaitUntilInside());
    // The second worker is refused at once and leaves a request for a pass.
    Job("LP000002.Con");
    EXPECT_FALSE(Step.Run(nullptr));
    ReleaseInside();
    First.join();
    EXPECT_FALSE(FirstResult);
    EXPECT_EQ(Step.Passes, 2);
    EXPECT_EQ(Step.Processed, 2);
    EXPECT_TRUE(fs::exists(Base.Path("Queue/Work/LP000002.Con")));
    EXPECT_EQ(Woken, (std::vector<TWorkerKind>{wkKeepAndMail, wkKeepAndMail}));
}

// A job that arrives while a worker is inside the step is left to that
// worker's next pass: asking for it wakes no worker, and nothing is run on
// the asking thread. With no worker inside, or the step stopped, the asker
// is told to wake one.
TEST_F(StepFixture, APassAskedOfTheWorkerInsideFindsTheNewJob) {
    Job("LP000001.Con");
    EXPECT_FALSE(Step.AskPass()); // not started
    Step.Start();
    EXPECT_FALSE(Step.AskPass()); // no worker inside
    EXPECT_EQ(Step.Passes, 0);
    EXPECT_TRUE(fs::exists(Base.Path("Queue/Lpd/LP000001.Con")));

    Step.HoldFirst = true;
    bool FirstResult = true;
    std::thread First([&] { FirstResult = Step.Run(nullptr); });
    ASSERT_TRUE(WaitUntilInside());
    Job("LP000002.Con");
    EXPECT_TRUE(Step.AskPass());
    ReleaseInside();
    First.join();
    EXPECT_FALSE(FirstResult);
    EXPECT_EQ(Step.Passes, 2);
    EXPECT_EQ(Step.Processed, 2);
    Step.Stop();
    EXPECT_FALSE(Step.AskPass());
}

// A job left in its queue by a step that was done with it would be taken up
// again and again: it is set aside with the reason (an error of the step,
// never of the engine, on which the service would end), and the other jobs
// go on. A new start of the step looks at it again.
TEST_F(StepFixture, JobLeftInItsQueueIsSetAsideAndTheOthersGoOn) {
    Step.Leave = true;
    const auto Logs = RunOverTwoJobs();
    EXPECT_EQ(Step.Processed, 2);
    ASSERT_EQ(Logs.size(), 2u);
    for (const auto& Log : Logs) {
        EXPECT_EQ(Log.EventId, 106);
        EXPECT_EQ(Log.EventType, 1);
        EXPECT_EQ(Log.Code, 7777);
        EXPECT_EQ(Log.Category, ecConversion);
        EXPECT_EQ(Log.Text.rfind("Could not move control-file - directory or disk is full?", 0), 0u)
            << Log.Text;
    }
    // In the folder's order, each job named once.
    EXPECT_NE((Logs[0].Text + Logs[1].Text).find("LP000001.Con"), std::string::npos);
    EXPECT_NE((Logs[0].Text + Logs[1].Text).find("LP000002.Con"), std::string::npos);
    EXPECT_NE(KvReadAll(Base.Path("Queue/Lpd/LP000001.Log")).find("Could not move control-file"),
              std::string::npos);
    // Set aside: a new pass does not take them up again, nor is it told again.
    EXPECT_TRUE(Step.Active());
    Job("LP000003.Con");
    Step.Leave = false;
    EXPECT_FALSE(Step.Run(nullptr));
    EXPECT_EQ(Step.Processed, 3);
    EXPECT_TRUE(fs::exists(Base.Path("Queue/Work/LP000003.Con")));
    EXPECT_EQ(Capture.Logs().size(), 2u);
    // Stop and Start look at them again.
    Step.Stop();
    Step.Start();
    Step.Run(nullptr);
    EXPECT_EQ(Step.Processed, 5);
    EXPECT_EQ(Capture.Logs().size(), 2u);
}

TEST_F(StepFixture, JobEndsRunSideBySideAndAllHaveRunWhenTheRunReturns) {
    const int Jobs = TStepBase::FinisherWidth + 2;
    for (int I = 1; I <= Jobs; ++I)
        Job(fmt::format("LP{:06}.Con", I));
    Step.Defer = true;
    Step.EndsGate = TStepBase::FinisherWidth;
    // Wakes come from the finishers' threads, side by side.
    std::atomic<int> Woken = 0;
    Step.OnWake = [&](TStepBase&, TWorkerKind) { ++Woken; };
    Step.Start();
    EXPECT_FALSE(Step.Run(nullptr));
    // The first ends could only go on once Width of them were under way
    // together; no more than that ever were.
    EXPECT_EQ(Step.MostEndsAtOnce, TStepBase::FinisherWidth);
    EXPECT_EQ(Step.EndsStarted, Jobs);
    EXPECT_EQ(Woken, Jobs);
    EXPECT_TRUE(fs::is_empty(Base.Path("Queue/Lpd")));
    EXPECT_TRUE(Capture.Logs().empty());

    // Outside a run (a direct call), the end runs before ProcessJob returns.
    const std::string Last = fmt::format("LP{:06}.Con", Jobs + 1);
    Job(Last);
    Step.EndsGate = 0;
    EXPECT_TRUE(Step.ProcessJob(Base.Path("Queue/Lpd/" + Last)));
    EXPECT_TRUE(fs::exists(Base.Path("Queue/Work/" + Last)));
}

TEST_F(StepFixture, OnlyJobsMovedOnWakeTheNextStep) {
    fs::create_directories(Base.Path("Queue/Final"));
    Job("LP000001.Con");
    Job("LP000002.Con");
    Step.Defer = true;
    Step.ToFinal = true;
    int Woken = 0;
    Step.OnWake = [&](TStepBase&, TWorkerKind) { ++Woken; };
    Step.Start();
    EXPECT_FALSE(Step.Run(nullptr));
    EXPECT_EQ(Step.EndsStarted, 2);
    EXPECT_EQ(Woken, 0) << "jobs that ended in Queue/Final are no later step's work";
    EXPECT_TRUE(fs::is_empty(Base.Path("Queue/Lpd")));

    Job("LP000003.Con");
    Step.ToFinal = false;
    EXPECT_FALSE(Step.Run(nullptr));
    EXPECT_EQ(Woken, 1);
    EXPECT_TRUE(Capture.Logs().empty());
}

TEST_F(StepFixture, AJobTheFinisherLeftInItsQueueIsSetAside) {
    Step.Defer = true;
    Step.Leave = true;
    const auto Logs = RunOverTwoJobs();
    EXPECT_EQ(Step.Processed, 2);
    ASSERT_EQ(Logs.size(), 2u);
    EXPECT_EQ(Logs[0].Code, 7777);
    EXPECT_EQ(Logs[0].Category, ecConversion);
    EXPECT_FALSE(Step.Run(nullptr));
    EXPECT_EQ(Step.Processed, 2);
    EXPECT_TRUE(Step.Active());
}

TEST_F(StepFixture, StartAndStopPostTheirStateAndStoppedStepsTakeNoWork) {
    Job("LP000001.Con");
    EXPECT_FALSE(Step.Run(nullptr)); // never started
    Step.Start();
    Step.Start(); // already active: nothing
    Step.Stop();
    EXPECT_FALSE(Step.Run(nullptr));
    EXPECT_EQ(Step.Processed, 0);
    const auto All = Capture.All();
    ASSERT_EQ(All.size(), 2u);
    EXPECT_EQ(All[0].Msg, WM_ENGINE_STATE);
    EXPECT_EQ(All[0].W, ecConversion);
    EXPECT_EQ(All[0].L, 2);
    EXPECT_FALSE(All[0].Sent);
    EXPECT_EQ(All[1].L, 1);
}

TEST_F(StepFixture, TicksAlternateProgressAndActivityOutsideServiceMode) {
    for (int I = 0; I < 6; ++I)
        Step.Tick();
    std::vector<unsigned> Seen;
    for (const auto& M : Capture.All())
        Seen.push_back(M.Msg);
    EXPECT_EQ(Seen, (std::vector<unsigned>{WM_ENGINE_PROGRESS, WM_ENGINE_ACTIVITY, WM_ENGINE_PROGRESS,
                                           WM_ENGINE_PROGRESS, WM_ENGINE_PROGRESS, WM_ENGINE_ACTIVITY}));
    Capture.Clear();
    Step.FSetServiceMode(true);
    Step.Tick();
    EXPECT_TRUE(Capture.All().empty());
}

TEST_F(StepFixture, SecuringPassesLevelPermissionsAndPasswords) {
    struct SecureCase {
        const char* Name;
        TSecureRequest Job;
        int Level;
        unsigned Permissions;
        const char* User;
        const char* Owner;
    };
    auto Request = [](std::string Master, std::string User, bool Print, bool Change, bool Copy, bool Fields,
                      bool Bit128) {
        TSecureRequest R;
        R.ConPath = "/q/LP000001.Con";
        R.MasterPassword = std::move(Master);
        R.UserPassword = std::move(User);
        R.AllowPrint = Print;
        R.AllowChange = Change;
        R.AllowCopy = Copy;
        R.AllowFields = Fields;
        R.Bit128 = Bit128;
        return R;
    };
    const SecureCase Cases[] = {
        {"master only", Request("m", "", false, false, false, false, false), 2, 2818, "", "m"},
        {"user only, print", Request("", "u", true, false, false, false, false), 2, 2823, "u", "u"},
        {"everything allowed, 128 bit", Request("m", "u", true, true, true, true, true), 3, 3903, "u", "m"},
        {"change only", Request("m", "", false, true, false, false, true), 3, 3850, "", "m"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<TFakeSecurity::TCall> Calls;
        auto Fake = std::make_unique<TFakeSecurity>();
        Fake->Calls = &Calls;
        Step.UseSecurity(std::move(Fake));
        EXPECT_NO_THROW(Step.SecureOrSign(C.Job));
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0].Path, "/q/LP000001.pdf");
        EXPECT_EQ(Calls[0].Level, C.Level);
        EXPECT_EQ(Calls[0].Permissions, C.Permissions);
        EXPECT_EQ(Calls[0].User, C.User);
        EXPECT_EQ(Calls[0].Owner, C.Owner);
    }
}

TEST_F(StepFixture, SecuringIsSkippedWithoutPasswordsAndAFailureIsCode600) {
    std::vector<TFakeSecurity::TCall> Calls;
    auto Fake = std::make_unique<TFakeSecurity>();
    Fake->Calls = &Calls;
    Fake->Fails = true;
    Step.UseSecurity(std::move(Fake));
    TSecureRequest Job;
    Job.ConPath = "/q/LP000001.Con";
    Step.SecureOrSign(Job);
    EXPECT_TRUE(Calls.empty());
    // A signature asked for without a signer falls back to securing.
    Job.SignRequested = true;
    Job.UserPassword = "u";
    EXPECT_THAT([&] { Step.SecureOrSign(Job); }, FailsWith(600, "Cannot secure the PDF."));
    EXPECT_EQ(Calls.size(), 1u);
}

// An error that escapes one job is that job's: reported as the step's
// error, the job left behind set aside, and the next job taken up.
TEST_F(StepFixture, ErrorEscapingAJobIsReportedAndTheJobLeftBehindIsSetAside) {
    Step.Throw = true;
    const auto Logs = RunOverTwoJobs();
    ASSERT_EQ(Logs.size(), 4u);
    EXPECT_EQ(Logs[0].Code, 9980);
    EXPECT_EQ(Logs[0].Text, "PDF data-streams are not supported.");
    EXPECT_EQ(Logs[1].Code, 7777);
    for (const auto& Log : Logs)
        EXPECT_EQ(Log.Category, ecConversion);
    EXPECT_EQ(Step.Processed, 2);
}

TEST_F(StepFixture, FailedJobIsWrittenMovedToFinalStoredAndReported) {
    Context.OpenJobsDb();
    Context.FSetCurrentIniDesc(
        std::make_shared<TIniDesc>(Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n")));
    const std::string Path = Base.Write("Queue/Lpd/LP000001.Con",
                                        "[LPD]\r\nHOST=as400\r\nUSER=alice\r\n[WORK]\r\nSTATCODE=1C\r\n");
    {
        const auto Described = TJdescWrite::Describe(Context, Path, "CVT");
        ASSERT_TRUE(Described);
        TJdescWrite& Job = *Described;
        EXPECT_EQ(Step.RunJob(Job,
                              [] {
                                  throw KvError(9980, "PDF data-streams are not supported.",
                                                "LP000001.lpr: offset 0x0: %PDF-1.4");
                              }),
                  TTestStep::TJobEnd::Failed);
    }
    EXPECT_FALSE(fs::exists(Path));
    const std::string Con = KvReadAll(Base.Path("Queue/Final/LP000001.Con"));
    EXPECT_NE(Con.find("CODE=9980"), std::string::npos) << Con;
    // The control file carries the text alone; where it happened is in the log.
    EXPECT_NE(Con.find("TXT01=PDF data-streams are not supported.\r\n"), std::string::npos) << Con;
    const std::string Log = KvReadAll(Base.Path("Queue/Final/LP000001.Log"));
    EXPECT_NE(Log.find("9980"), std::string::npos) << Log;
    EXPECT_NE(Log.find("LP000001.lpr: offset 0x0: %PDF-1.4"), std::string::npos) << Log;
    EXPECT_NE(Con.find("TYPE=CVT"), std::string::npos) << Con;
    EXPECT_NE(Con.find("STATCODE=0C"), std::string::npos) << Con;
    EXPECT_TRUE(Context.JobsDb()->Fetch("LP000001").has_value());
    const auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    EXPECT_EQ(Logs[0].Kind, 1);
    EXPECT_EQ(Logs[0].EventId, 114);
    EXPECT_EQ(Logs[0].Code, 9980);
    EXPECT_EQ(Logs[0].Category, ecConversion);
    EXPECT_EQ(Logs[0].Text, "LP000001");
    // Outside service mode the host also hears of the job's end.
    EXPECT_EQ(Capture.All().front().Msg, WM_ENGINE_ACTIVITY);
}

TEST_F(StepFixture, SigningLoadsTheDescriptionAndSignsWithTheJobsParameters) {
    const std::string Path = MailJobWithSigning("REASON=Approved\r\n");
    TRegisteredSigning Signing;
    Signing.SignResult = 2;
    auto& Calls = Signing.Calls;

    // A description that does not load leaves the step without signing.
    Signing.LoadResult = 9;
    EXPECT_THAT([&] { Step.LoadSigning(); }, FailsWith(709, " Cannot sign PDF files - WIDTH is no number"));
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0],
              std::vector<std::string>{"CUSTOMSIGNATURE=" + KvBaseFolder(Base.Root()).CustomSignatureFile()});

    Signing.LoadResult = 0;
    Step.LoadSigning();
    {
        const auto Described = TJdescWrite::Describe(Context, Path, "SMTP");
        ASSERT_TRUE(Described);
        TJdescWrite& Job = *Described;
        Job.SigningEnabled = true;
        Job.Sign.Store = 2;
        Job.Sign.Page = 1;
        Job.DocAuthor = "Accounts";
        // Any step signs with the job's own parameters (the mail step its merged PDF).
        EXPECT_THAT([&] { Step.SecureOrSign(Job); },
                    FailsWith(702, " Cannot sign the PDF - Certificate store 2 is empty"));
    }
    ASSERT_EQ(Calls.size(), 3u);
    const std::vector<std::string> Expected = {"PDFFILE=" + KvBaseFolder(Base.Root()).QueueMail() +
                                                   "/LP000001.pdf",
                                               "STORENUM=2",
                                               "REASON=Approved",
                                               "AUTHOR=Accounts",
                                               "CONTACT=",
                                               "LOCATE=",
                                               "PAGE=1",
                                               "LEFT=0",
                                               "TOP=0",
                                               "SCALE=1",
                                               "TYPE="};
    EXPECT_EQ(Calls[2], Expected);
}

// A signature description that does not load fails the jobs to be signed,
// never the step's start: every other job goes on.
TEST_F(StepFixture, SigningThatDoesNotLoadFailsOnlyTheJobsToBeSigned) {
    const std::string Path = MailJobWithSigning("SIGNING=1\r\n");
    TRegisteredSigning Signing;
    Signing.LoadResult = 9;
    std::vector<TFakeSecurity::TCall> Secured;
    auto Security = std::make_unique<TFakeSecurity>();
    Security->Calls = &Secured;
    Step.UseSecurity(std::move(Security));
    Step.FSetSigning(true);

    Step.StartSecured(std::nullopt);
    EXPECT_TRUE(Step.Active());
    const auto Logs = Capture.Logs();
    ASSERT_EQ(Logs.size(), 1u);
    // A warning of the step: an engine-wide error would end the service.
    EXPECT_EQ(Logs[0].EventType, EVENTTYPE_WARNING);
    EXPECT_EQ(Logs[0].Category, ecConversion);
    EXPECT_EQ(Logs[0].Code, 709);
    EXPECT_EQ(Logs[0].Text, " Cannot sign PDF files - WIDTH is no number");
    {
        const auto Described = TJdescWrite::Describe(Context, Path);
        ASSERT_TRUE(Described);
        TJdescWrite& Job = *Described;
        Job.SigningEnabled = true;
        Job.Sign.Store = 2;
        EXPECT_THAT([&] { Step.SecureOrSign(Job); },
                    FailsWith(709, " Cannot sign PDF files - WIDTH is no number"));
        // A job not to be signed is secured as before.
        Job.Sign.Store = 0;
        Job.Encrypt.User = "reader";
        Step.SecureOrSign(Job);
        EXPECT_EQ(Secured.size(), 1u);
    }
    Step.Stop();
}

// Signing switched on while the step ran (settings read again) is loaded
// for the first job to be signed: the job is signed, not sent out unsigned.
TEST_F(StepFixture, SigningSwitchedOnWhileRunningIsLoadedForTheFirstSignedJob) {
    const std::string Path = MailJobWithSigning("SIGNING=1\r\n");
    TRegisteredSigning Signing;
    const auto& Calls = Signing.Calls;
    Step.StartSecured(std::nullopt); // started while signing was off
    ASSERT_TRUE(Calls.empty());
    {
        const auto Described = TJdescWrite::Describe(Context, Path);
        ASSERT_TRUE(Described);
        TJdescWrite& Job = *Described;
        Job.SigningEnabled = true;
        Job.Sign.Store = 1;
        Step.SecureOrSign(Job);
    }
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0],
              std::vector<std::string>{"CUSTOMSIGNATURE=" + KvBaseFolder(Base.Root()).CustomSignatureFile()});
    EXPECT_EQ(Calls[1].front(), "PDFFILE=" + KvBaseFolder(Base.Root()).QueueMail() + "/LP000001.pdf");
    Step.Stop();
}
