// Signed documents and document summaries end to end: korvel-enginehost on
// a temporary base folder receives reports from rlpr; markups ask for a
// signature with a visible box, for summaries, or for a store that holds no
// certificate. Signatures are checked with pdfsig and qpdf, summaries with
// getfattr.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>

#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "platform/KvXattr.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/engine/EngineHostProcess.h"
#include "tests/signing/SignTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

class THost : public TEngineHost {
public:
    using TEngineHost::TEngineHost;
    // The Count-th first capture of Pattern (multi-line) in the output, once
    // it is there; empty when the host ended first.
    std::string WaitFor(const std::string& Pattern, size_t Count = 1) const {
        const std::regex Re(Pattern, std::regex::multiline);
        std::string Found;
        WaitForOutput([&](const std::string& Out) {
            size_t Seen = 0;
            for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Re); It != std::sregex_iterator();
                 ++It)
                if (++Seen == Count) {
                    Found = It->size() > 1 ? (*It)[1].str() : (*It)[0].str();
                    return true;
                }
            return false;
        });
        return Found;
    }
};

struct TSignHostBase {
    KvTempDir Dir;
    int Port = KvFreePort(2000, 8999);
    TSignHostBase() {
        Dir.Write("base/Korvel.ini",
                  EngineHostSettings(Port) +
                      "[SIGN]\r\nSIGNING=1\r\nREASON=Approved by Korvel\r\nLOCATE=Vienna\r\n");
        // Queue "SIGNED:...": signed with store 1, a box on page 1, the
        // summary written, kept in Keep/Signed. The signature's texts are
        // the settings' alone: the markup's are not read.
        Dir.Write(
            "base/Markup/SIGNED.mku",
            "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Signed\r\n[SIGN]\r\nSIGNING=1\r\nPAGE=1\r\nLEFT=380\r\nTOP=30\r\n"
            "REASON=From the markup\r\nLOCATE=Markup town\r\n"
            "[PDF]\r\nADDPROPSET=1\r\nTITLE=Customer list\r\nSUBJECT=Sales\r\nAUTHOR=Accounts\r\n"
            "KEYWORDS=customers;q3\r\n");
        // Queue "PROPS:...": a summary, no destination: the PDF stays in Queue/Final.
        Dir.Write("base/Markup/PROPS.mku", "[PDF]\r\nADDPROPSET=1\r\nTITLE=Customer list\r\nSUBJECT=Sales\r\n"
                                           "AUTHOR=Accounts\r\nKEYWORDS=customers;q3\r\n");
        // Queue "NOSTORE:...": a store without a certificate.
        Dir.Write("base/Markup/NOSTORE.mku", "[SIGN]\r\nSIGNING=3\r\n");
        // The delivered resources, as the service host links them into a
        // data folder, so the signing library keeps its stores below this base.
        KvLinkStagedResources(KvBaseFolder(Dir.Path("base")));
        const KvRunResult Gen =
            KvRun("/usr/bin/python3", {KvSourceFolder() + "/tests/support/gen_scs.py", Dir.Path("gen")});
        EXPECT_EQ(Gen.Status, 0) << Gen.Err;
    }
    std::string Path(const std::string& Name) const { return Dir.Path("base/" + Name); }
    std::string Report() const {
        return Dir.Write("report.spl", std::string(1, '\0') + KvReadAll(Dir.Path("gen/report037.scs")));
    }
    void Send(const std::string& Queue) const {
        const KvRunResult R = KvSendWithRlpr(Port, Queue, Report());
        ASSERT_EQ(R.Status, 0) << R.Err;
    }
    void ImportCertificate() const {
        const KvRunResult Req = KvRun("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                                                  "30", "-subj", "/CN=Korvel Test", "-keyout",
                                                  Dir.Path("key.pem"), "-out", Dir.Path("cert.pem")});
        ASSERT_EQ(Req.Status, 0) << Req.Err;
        const KvRunResult P12 =
            KvRun("openssl", {"pkcs12", "-export", "-in", Dir.Path("cert.pem"), "-inkey", Dir.Path("key.pem"),
                              "-passout", "pass:pw", "-out", Dir.Path("test.p12")});
        ASSERT_EQ(P12.Status, 0) << P12.Err;
        const KvRunResult Import = KvRunTool({"cert", Path(""), "import", "1", Dir.Path("test.p12"),
                                              "--password-file", Dir.Write("pw", "pw\n")});
        ASSERT_EQ(Import.Status, 0) << Import.Out << Import.Err;
    }
};

std::string Attributes(const std::string& File) {
    return KvRun("getfattr", {"-d", "--absolute-names", File}).Out;
}

} // namespace

TEST(SignHost, JobsAreSignedWithSummariesAndAnEmptyStoreFailsTheJob) {
    TSignHostBase B;
    B.ImportCertificate();
    const bool Attributes_ = KvSetUserAttribute(B.Dir.Write("probe", ""), "user.probe", "1").Ok();
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    // Signed, with a summary, kept.
    B.Send("SIGNED:A");
    const std::string Signed = Host.WaitFor("^120 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Signed.empty()) << Host.Output();
    const std::string Kept = B.Path("Keep/Signed/" + Signed + ".pdf");
    const std::string Sig = KvRun("pdfsig", {Kept}).Out;
    EXPECT_NE(Sig.find("Signer Certificate Common Name: Korvel Test"), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Signature is Valid."), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Total document signed"), std::string::npos) << Sig;
    const KvRunResult Check = KvRun("qpdf", {"--check", Kept});
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
    const std::string Pdf = KvReadAll(Kept);
    EXPECT_NE(Pdf.find("/Reason (Approved by Korvel)"), std::string::npos);
    EXPECT_NE(Pdf.find("/Location (Vienna)"), std::string::npos);
    EXPECT_EQ(Pdf.find("Markup town"), std::string::npos);
    EXPECT_NE(Pdf.find("/Rect [380 "), std::string::npos);
    if (Attributes_) {
        const std::string A = Attributes(Kept);
        for (const char* Line :
             {"user.dublincore.title=\"Customer list\"", "user.dublincore.subject=\"Sales\"",
              "user.dublincore.creator=\"Accounts\"", "user.xdg.tags=\"customers;q3\""})
            EXPECT_NE(A.find(Line), std::string::npos) << Line << "\n" << A;
        // The keep step names the kept file as the comment.
        EXPECT_NE(A.find("user.xdg.comment=\"" + Kept + "\""), std::string::npos) << A;
    }

    // A summary without a destination: written by the conversion, no comment.
    B.Send("PROPS:A");
    const std::string Props = Host.WaitFor("^117 0 (LP[0-9]{6})$", 2);
    ASSERT_FALSE(Props.empty()) << Host.Output();
    B.Send("PLAIN");
    const std::string Plain = Host.WaitFor("^117 0 (LP[0-9]{6})$", 3);
    ASSERT_FALSE(Plain.empty()) << Host.Output();
    if (Attributes_) {
        const std::string A = Attributes(B.Path("Queue/Final/" + Props + ".pdf"));
        EXPECT_NE(A.find("user.dublincore.title=\"Customer list\""), std::string::npos) << A;
        EXPECT_EQ(A.find("user.xdg.comment"), std::string::npos) << A;
        EXPECT_EQ(Attributes(B.Path("Queue/Final/" + Plain + ".pdf")).find("user."), std::string::npos);
    } else {
        std::printf("summaries not checked: the file system of %s keeps no user attributes\n",
                    B.Dir.Root().c_str());
    }
    EXPECT_EQ(KvRun("pdfsig", {B.Path("Queue/Final/" + Plain + ".pdf")}).Out.find("Signature #1"),
              std::string::npos);

    // A store without a certificate fails the job with 700 + the library's result.
    B.Send("NOSTORE:A");
    const std::string Failed =
        Host.WaitFor("^114 702 (LP[0-9]{6})  Cannot sign the PDF - Certificate store 3 is empty$");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Failed + ".Con"));
    EXPECT_NE(Con.find("\r\nCODE=702\r\n"), std::string::npos) << Con;
    EXPECT_NE(Con.find("Cannot sign the PDF - Certificate store 3 is empty\r\n"), std::string::npos) << Con;
    EXPECT_EQ(Host.Finish(SIGTERM), 0);
}

// A sender chooses only among the stores its queue signs with: EEC=2 on a
// queue whose markup signs with store 1 is refused, the job signed with
// store 1 and its log saying why. A certificate that has expired is
// refused by korvel-tool unless forced, and a job whose markup signs with it
// fails with the certificate's name and date, its document unsigned.
TEST(SignHost, HostTagsChooseOnlyAllowedStoresAndAnExpiredCertificateFailsTheJob) {
    TSignHostBase B;
    B.ImportCertificate();
    B.Dir.Write("base/Markup/EXPIRED.mku", "[SIGN]\r\nSIGNING=2\r\n");
    const TTestCertificate Old =
        MakeDatedCertificate(B.Dir, "old", "Old Signer", "20200101000000Z", "20210101000000Z");
    const std::string OldP12 = MakePkcs12(B.Dir, Old, "old.p12", "pw");
    const std::string Password = B.Dir.Write("oldpw", "pw\n");
    const KvRunResult Refused =
        KvRunTool({"cert", B.Path(""), "import", "2", OldP12, "--password-file", Password});
    EXPECT_NE(Refused.Status, 0);
    const std::string Said = Refused.Out + Refused.Err;
    EXPECT_NE(Said.find("Not imported: the certificate 'Old Signer' expired on 2021-01-01 00:00:00 UTC"),
              std::string::npos)
        << Said;
    const KvRunResult Forced =
        KvRunTool({"cert", B.Path(""), "import", "2", OldP12, "--password-file", Password, "--force"});
    ASSERT_EQ(Forced.Status, 0) << Forced.Out << Forced.Err;

    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    B.Send("SIGNED:A EEC=2");
    const std::string Signed = Host.WaitFor("^120 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Signed.empty()) << Host.Output();
    const std::string Sig = KvRun("pdfsig", {B.Path("Keep/Signed/" + Signed + ".pdf")}).Out;
    EXPECT_NE(Sig.find("Signer Certificate Common Name: Korvel Test"), std::string::npos) << Sig;
    std::string Log;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(B.Path("Queue")))
        if (Entry.path().filename() == Signed + ".Log")
            Log = KvReadAll(Entry.path().string());
    EXPECT_NE(Log.find("Warning: EEC=2 refused: the host may not choose certificate store 2 for this queue"),
              std::string::npos)
        << Log;

    // Nor may a sender switch the queue's signature off.
    B.Send("SIGNED:A EEC=0");
    const std::string StillSigned = Host.WaitFor("^120 0 (LP[0-9]{6})$", 2);
    ASSERT_FALSE(StillSigned.empty()) << Host.Output();
    const std::string Sig0 = KvRun("pdfsig", {B.Path("Keep/Signed/" + StillSigned + ".pdf")}).Out;
    EXPECT_NE(Sig0.find("Signer Certificate Common Name: Korvel Test"), std::string::npos) << Sig0;

    B.Send("EXPIRED:A");
    const std::string Failed = Host.WaitFor("^114 704 (LP[0-9]{6})  Cannot sign the PDF - Certificate store "
                                            "2: the certificate 'Old Signer' expired "
                                            "on 2021-01-01 00:00:00 UTC; the document was not signed$");
    ASSERT_FALSE(Failed.empty()) << Host.Output();
    EXPECT_EQ(KvRun("pdfsig", {B.Path("Queue/Final/" + Failed + ".pdf")}).Out.find("Signature #1"),
              std::string::npos);
    EXPECT_EQ(Host.Finish(SIGTERM), 0);
}
