// korvel-tool job allowed and job action on a base folder whose service does
// not run, checked by reading the job's files: the actions act on the files,
// and a reprint, whose job number only the service gives, is refused.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "tests/support/TestSupport.h"

namespace {

struct TBase {
    KvTempDir Dir;
    TBase() {
        Dir.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\nFROMADDRESS=korvel@example.com\r\n");
        for (const char* Folder : {"Lpd", "Work", "Mail", "Hold", "Final"})
            Dir.Write(std::string("Queue/") + Folder + "/.keep", "");
    }
    std::string Job(std::string_view Folder, std::string_view Job, std::string_view Status) {
        const std::string Base = "Queue/" + std::string(Folder) + "/" + std::string(Job);
        Dir.Write(Base + ".lpr", std::string("spool\0data", 10));
        return Dir.Write(Base + ".Con",
                         "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=" +
                             std::string(Status) + "\r\n[SENT]\r\nTOADDR01=a@example.com\r\n");
    }
    bool Has(const std::string& Rel) const { return KvFileExists(Dir.Path(Rel)); }
};

} // namespace

TEST(ToolJobAction, AllowedActions) {
    struct Case {
        const char* Status;
        const char* Out;
    };
    // By the names job action takes; the dialog's pages are no actions.
    for (const Case& C : {Case{"1M", "send hold cancel\n"}, Case{"2M", "resume cancel delete reprint\n"},
                          Case{"0C", "delete reprint\n"}, Case{"1C", "none\n"}, Case{"9X", "delete\n"}}) {
        const auto R = KvRunTool({"job", "allowed", C.Status});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Out) << C.Status;
    }
}

TEST(ToolJobAction, HoldAndItsLock) {
    TBase B;
    const std::string Con = B.Job("Mail", "LP000100", "1M");
    B.Dir.Write("Temp/Lock/LP000100.lck", "");
    const auto Refused = KvRunTool({"job", "action", Con, "3"});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_EQ(Refused.Err, "korvel-tool: Job LP000100 is in use by another program. Try again later.\n");
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_NE(KvReadAll(Con).find("STATCODE=1M"), std::string::npos);

    KvDeleteFile(B.Dir.Path("Temp/Lock/LP000100.lck"));
    const auto R = KvRunTool({"job", "action", Con, "hold"}); // by name, as the usage lists it
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    EXPECT_EQ(R.Out, "Held job LP000100 (Queue/Hold): The job's mail is held. The service is not running and "
                     "was not told.\n");
    EXPECT_FALSE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Hold/LP000100.lpr"));
    EXPECT_NE(KvReadAll(B.Dir.Path("Queue/Hold/LP000100.Con")).find("STATCODE=2M\r\n"), std::string::npos);
    EXPECT_FALSE(B.Has("Temp/Lock/LP000100.lck"));
}

// Without a running service there is no job number for the reprint: it is
// refused, and no file is made.
TEST(ToolJobAction, ReprintNeedsTheService) {
    TBase B;
    const std::string Con = B.Job("Final", "LP000101", "3M");
    const auto R = KvRunTool({"job", "action", Con, "reprint"});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "korvel-tool: Job LP000101 cannot be reprinted while the service is stopped.\n");
    EXPECT_EQ(KvListFolderFiles(B.Dir.Path("Queue/Lpd")), std::vector<std::string>{".keep"});
}

// The usage names every action; a name that is none is refused by name.
// An account of the base folder's group put a link to a root-only file
// outside the base in a waiting job's control file's place: no action reads
// or changes it, nor what it points at.
TEST(ToolJobAction, AControlFileThatIsALinkIsRefusedAndLeftAsItIs) {
    TBase B;
    B.Job("Mail", "LP000100", "1M");
    const KvTempDir Outside;
    const std::string Text = "[LPD]\r\nHOST=root\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=1M\r\n[SENT]"
                             "\r\nTOADDR01=x@example.com\r\n";
    const std::string Secret = Outside.Write("secret", Text);
    ASSERT_EQ(::chmod(Secret.c_str(), 0600), 0);
    struct stat Before {};
    ASSERT_EQ(::stat(Secret.c_str(), &Before), 0);
    const std::string Con = B.Dir.Path("Queue/Mail/LP000100.Con");
    std::filesystem::remove(Con);
    std::filesystem::create_symlink(Secret, Con);
    for (const char* Action : {"send", "hold", "cancel", "delete"}) {
        SCOPED_TRACE(Action);
        const auto R = KvRunTool({"job", "action", Con, Action});
        EXPECT_EQ(R.Status, 1) << R.Out;
        EXPECT_EQ(R.Err,
                  "korvel-tool: LP000100.Con is a symbolic link, not a file of the job: it is neither read "
                  "nor changed.\n");
        EXPECT_TRUE(std::filesystem::is_symlink(Con));
        EXPECT_TRUE(B.Has("Queue/Mail/LP000100.lpr"));
        EXPECT_FALSE(B.Has("Temp/Lock/LP000100.lck"));
    }
    struct stat After {};
    ASSERT_EQ(::stat(Secret.c_str(), &After), 0);
    EXPECT_EQ(KvReadAll(Secret), Text);
    EXPECT_EQ(After.st_mode, Before.st_mode);
    EXPECT_EQ(After.st_uid, Before.st_uid);
    EXPECT_EQ(After.st_gid, Before.st_gid);
    EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
    EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
}

// A held job whose document is gone, or whose document's place holds a
// FIFO or a link, is not resumed: the action says why and the job stays held
// as it was, where it went to the mail queue and was mailed without its
// document.
TEST(ToolJobAction, AHeldJobWithoutItsDocumentIsNotResumed) {
    const KvTempDir Outside;
    const std::string Elsewhere = Outside.Write("other.pdf", "%PDF-1.4");
    const struct {
        const char* Name;
        std::function<void(const std::string& Pdf)> Put;
        const char* Why;
    } Cases[] = {
        {"missing", [](const std::string&) {},
         "LP000102.pdf is missing, and the mail does not go without the job's document."},
        {"FIFO", [](const std::string& Pdf) { ASSERT_EQ(::mkfifo(Pdf.c_str(), 0660), 0); },
         "LP000102.pdf is a FIFO, not a file of the job: it is neither read nor changed."},
        {"link", [&](const std::string& Pdf) { std::filesystem::create_symlink(Elsewhere, Pdf); },
         "LP000102.pdf is a symbolic link, not a file of the job: it is neither read nor changed."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBase B;
        B.Dir.Write("Queue/Hold/LP000102.lpr", "spool data");
        const std::string Con = B.Dir.Write(
            "Queue/Hold/LP000102.Con",
            "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=2M\r\n[PAGE]\r\n"
            "CREATPDF=1\r\nFILE01=LP000102.pdf\r\n[SENT]\r\nADDRESSTYPE=110\r\nFROMADDRESS=korvel@example.com"
            "\r\nTOADDR01=a@example.com\r\nHOLD=1\r\n");
        C.Put(B.Dir.Path("Queue/Hold/LP000102.pdf"));
        const std::string Before = KvReadAll(Con);
        const auto R = KvRunTool({"job", "action", Con, "resume"});
        EXPECT_EQ(R.Status, 1) << R.Out;
        EXPECT_EQ(R.Err, "korvel-tool: The Resume action cannot be done: " + std::string(C.Why) + "\n");
        EXPECT_EQ(KvReadAll(Con), Before);
        EXPECT_TRUE(B.Has("Queue/Hold/LP000102.lpr"));
        EXPECT_FALSE(B.Has("Queue/Mail/LP000102.Con"));
        EXPECT_FALSE(B.Has("Temp/Lock/LP000102.lck"));
    }
    EXPECT_EQ(KvReadAll(Elsewhere), "%PDF-1.4");
}

TEST(ToolJobAction, UsageNamesTheActions) {
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {"job", "action", "--help"}, {"job", "--help"}, {"job", "action", "LP000100.Con", "-h"}}) {
        const auto R = KvRunTool(Args);
        EXPECT_EQ(R.Status, 0) << Args.back() << R.Err;
        for (const char* Name : {"send", "resume", "hold", "cancel", "delete", "reprint"})
            EXPECT_NE(R.Out.find(Name), std::string::npos) << Name << "\n" << R.Out;
    }
    TBase B;
    const std::string Con = B.Job("Mail", "LP000100", "1M");
    const auto Unknown = KvRunTool({"job", "action", Con, "frobnicate"});
    EXPECT_EQ(Unknown.Status, 2);
    EXPECT_NE(Unknown.Err.find("no such action: 'frobnicate'"), std::string::npos) << Unknown.Err;
    EXPECT_NE(Unknown.Err.find("send, resume, hold, cancel, delete or reprint"), std::string::npos)
        << Unknown.Err;
    EXPECT_NE(KvReadAll(Con).find("STATCODE=1M"), std::string::npos);
}
