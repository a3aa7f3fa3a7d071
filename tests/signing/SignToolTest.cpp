// korvel-tool cert, sign and summary: certificates managed and PDFs signed
// from the shell through a base folder's signing library.
#include <gtest/gtest.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvXattr.h"
#include "signing/summary/KorvelProps.h"
#include "tests/extras/ExtrasFixtures.h"
#include "tests/signing/SignTestSupport.h"

TEST(SignTool, CertificatesAreImportedListedUsedAndDeleted) {
    TSignBase B;
    const TTestCertificate Cert = MakeCertificate(B.Dir, "test", "Korvel Test");
    const std::string P12 = MakePkcs12(B.Dir, Cert, "test.p12", "s3cret");
    const std::string PasswordFile = B.Dir.Write("password", "s3cret\n");
    const std::string Base = B.Base();

    EXPECT_EQ(KvRunTool({"cert", Base, "import", "1", P12, "--password-file", PasswordFile}).Status, 0);
    // From standard input, and a PEM certificate with its key.
    EXPECT_EQ(KvRunTool({"cert", Base, "import", "2", P12, "--password-file", "-"}, "s3cret\n").Status, 0);
    EXPECT_EQ(KvRunTool({"cert", Base, "import", "12", Cert.Cert, "--key-file", Cert.Key}).Status, 0);
    const KvRunResult Wrong =
        KvRunTool({"cert", Base, "import", "3", P12, "--password-file", "-"}, "guess\n");
    EXPECT_EQ(Wrong.Status, 1);
    EXPECT_EQ(Wrong.Err, "error 4: The password of the certificate file is wrong\n");

    const KvRunResult Listed = KvRunTool({"cert", Base, "list"});
    EXPECT_EQ(Listed.Status, 0) << Listed.Err;
    EXPECT_EQ(Listed.Out, "1 Korvel Test\n2 Korvel Test\n12 Korvel Test\n");

    // A signed file keeps its former bytes as a prefix.
    const std::string Pdf = B.Dir.Write("doc.pdf", MakeFixturePdf({{"Invoice"}}));
    const std::string Before = KvReadAll(Pdf);
    const KvRunResult Signed =
        KvRunTool({"sign", Base, Pdf, "STORENUM=12", "REASON=Approved", "PAGE=1", "LEFT=72", "TOP=144"});
    EXPECT_EQ(Signed.Status, 0) << Signed.Out << Signed.Err;
    const std::string After = KvReadAll(Pdf);
    ASSERT_GT(After.size(), Before.size());
    EXPECT_EQ(After.compare(0, Before.size(), Before), 0);
    const std::string Sig = KvRun("pdfsig", {Pdf}).Out;
    EXPECT_NE(Sig.find("Signature is Valid."), std::string::npos) << Sig;
    EXPECT_NE(Sig.find("Total document signed"), std::string::npos) << Sig;
    EXPECT_EQ(KvRun("qpdf", {"--check", Pdf}).Status, 0);

    const KvRunResult Empty = KvRunTool({"sign", Base, Pdf, "STORENUM=5"});
    EXPECT_EQ(Empty.Status, 1);
    EXPECT_EQ(Empty.Err, "error 2: Certificate store 5 is empty\n");
    EXPECT_EQ(KvReadAll(Pdf), After);

    EXPECT_EQ(KvRunTool({"cert", Base, "delete", "2", "Korvel Test"}).Status, 0);
    EXPECT_EQ(KvRunTool({"cert", Base, "list"}).Out, "1 Korvel Test\n12 Korvel Test\n");
    EXPECT_EQ(KvRunTool({"cert", Base, "delete", "2", "Korvel Test"}).Err,
              "error 2: Store 2 holds no certificate 'Korvel Test'\n");
    EXPECT_EQ(KvRunTool({"cert", Base, "rename", "1"}).Status, 2);
}

// A base folder the service has not started on yet, as the guide's
// installation leaves it (an empty folder), takes a certificate: the
// store is the base folder's.
TEST(SignTool, ACertificateIsImportedIntoABaseTheServiceHasNotStartedOn) {
    KvTempDir Dir;
    const TTestCertificate Cert = MakeCertificate(Dir, "test", "Korvel Test");
    const std::string P12 = MakePkcs12(Dir, Cert, "test.p12", "s3cret");
    const std::string PasswordFile = Dir.Write("password", "s3cret\n");
    const std::string Base = Dir.Path("fresh");
    ASSERT_TRUE(std::filesystem::create_directory(Base));

    const KvRunResult Imported =
        KvRunTool({"cert", Base, "import", "1", P12, "--password-file", PasswordFile});
    EXPECT_EQ(Imported.Status, 0) << Imported.Err;
    EXPECT_EQ(KvRunTool({"cert", Base, "list"}).Out, "1 Korvel Test\n");
    EXPECT_FALSE(KvListFolderFiles(KvBaseFolder(Base).Certificates()).empty());
}

TEST(SignTool, SummaryPrintsTheAttributesAFileCarries) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("doc.pdf", "%PDF-1.4\n");
    if (!KvSetUserAttribute(Pdf, SummaryAttrTitle, "Quarterly report").Ok())
        GTEST_SKIP() << "the file system of " << Dir.Root() << " keeps no user attributes";
    ASSERT_TRUE(KvSetUserAttribute(Pdf, SummaryAttrKeywords, "q3;sales").Ok());
    ASSERT_TRUE(KvSetUserAttribute(Pdf, SummaryAttrComments, "first\nsecond").Ok());
    const KvRunResult R = KvRunTool({"summary", Pdf});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "TITLE=Quarterly report\nKEYWORDS=q3;sales\nCOMMENTS=first\\nsecond\n");
    EXPECT_EQ(KvRunTool({"summary", Dir.Path("missing.pdf")}).Status, 1);
}
