// PDF signatures of the signing library, called through dlopen as the
// engine calls _SignFile, checked with poppler's pdfsig, qpdf and renders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "platform/KvXattr.h"
#include "tests/extras/ExtrasFixtures.h"
#include "tests/signing/SignTestSupport.h"

namespace {

struct TPdfBase : TSignBase {
    TPdfBase() {
        const TTestCertificate Cert = MakeCertificate(Dir, "test", "Korvel Test");
        EXPECT_EQ(Import(MakePkcs12(Dir, Cert, "test.p12", "pw"), "pw", "1").Code, SignOk);
    }
    // A two-page document (612 x 792 points) in the folder docs/.
    std::string Document(const std::string& Name) const {
        return Dir.Write("docs/" + Name, MakeFixturePdf({{"Page one"}, {"Page two"}}));
    }
};

std::string PdfSig(const std::string& Pdf) { return KvRun("pdfsig", {Pdf}).Out; }

// Every signature pdfsig lists is valid, the last covers the whole file.
void ExpectValidSignatures(const std::string& Pdf, size_t Count) {
    const std::string Out = PdfSig(Pdf);
    size_t Valid = 0;
    for (size_t P = Out.find("Signature is Valid."); P != std::string::npos;
         P = Out.find("Signature is Valid.", P + 1))
        ++Valid;
    EXPECT_EQ(Valid, Count) << Out;
    EXPECT_NE(Out.find("Total document signed"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("SHA1"), std::string::npos) << Out;
    const KvRunResult Check = KvRun("qpdf", {"--check", Pdf});
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
}

// The bytes a signature appended.
std::string UpdateOf(const std::string& Before, const std::string& After) {
    EXPECT_GT(After.size(), Before.size());
    EXPECT_EQ(After.compare(0, Before.size(), Before), 0) << "the document's bytes changed";
    return After.substr(std::min(Before.size(), After.size()));
}

std::string RectOf(const std::string& Update) {
    std::smatch M;
    return std::regex_search(Update, M, std::regex("/Rect \\[([^\\]]*)\\]")) ? M[1].str() : std::string();
}

bool IsBlank(const TRender& Page, int Left, int Top, int Right, int Bottom) {
    for (int Y = Top; Y < Bottom; ++Y)
        for (int X = Left; X < Right; ++X)
            if (Page.At(X, Y) != 'W')
                return false;
    return true;
}

} // namespace

TEST(PdfSignLibrary, SignaturesAreIncrementalUpdatesOverTheWholeDocument) {
    TPdfBase B;
    const std::string Plain = B.Document("plain.pdf");
    // The same document with its objects and cross-references in streams.
    const std::string Streams = B.Dir.Path("docs/streams.pdf");
    ASSERT_EQ(KvRun("qpdf", {"--object-streams=generate", Plain, Streams}).Status, 0);
    // A document whose last line has no line end.
    std::string Unended = KvReadAll(Plain);
    Unended.pop_back();
    const std::string Cut = B.Dir.Write("docs/unended.pdf", Unended);
    // A document of several megabytes, copied and digested in pieces.
    const std::string Large =
        B.Dir.Write("docs/large.pdf", MakeFixturePdf({{std::string(3 << 20, 'x')}, {"Page two"}}));

    for (const std::string& Pdf : {Plain, Streams, Cut, Large}) {
        SCOPED_TRACE(Pdf);
        const std::string Before = KvReadAll(Pdf);
        const TSignResult R = B.Sign(Pdf, {"STORENUM=1", "REASON=Approved", "AUTHOR=Accounts",
                                           "CONTACT=+41 44 000 00 00", "LOCATE=Z\xFCrich", "PAGE=0"});
        ASSERT_EQ(R.Code, SignOk) << R.Text;
        ExpectValidSignatures(Pdf, 1);
        const std::string Out = PdfSig(Pdf);
        EXPECT_NE(Out.find("Signer Certificate Common Name: Korvel Test"), std::string::npos) << Out;
        EXPECT_NE(Out.find("Signing Hash Algorithm: SHA-256"), std::string::npos) << Out;
        EXPECT_NE(Out.find("Signature Type: adbe.pkcs7.detached"), std::string::npos) << Out;
        const std::string Update = UpdateOf(Before, KvReadAll(Pdf));
        for (const char* Entry : {"/Filter /Adobe.PPKLite", "/SubFilter /adbe.pkcs7.detached",
                                  "/Reason (Approved)", "/Name (Accounts)", "/ContactInfo (+41 44 000 00 00)",
                                  // "Zürich" as UTF-16
                                  "/Location <FEFF005A00FC0072006900630068>", "/Prev "})
            EXPECT_NE(Update.find(Entry), std::string::npos) << Entry;
        // Invisible: an empty widget on the first page.
        EXPECT_EQ(RectOf(Update), "0 0 0 0");
    }

    // A second signature adds its own field and keeps the first valid.
    const TTestCertificate Other = MakeCertificate(B.Dir, "other", "Second Signer");
    ASSERT_EQ(B.Import(Other.Cert, "", "2", Other.Key).Code, SignOk);
    const std::string Before = KvReadAll(Plain);
    ASSERT_EQ(B.Sign(Plain, {"STORENUM=2"}).Code, SignOk);
    ExpectValidSignatures(Plain, 2);
    const std::string Update = UpdateOf(Before, KvReadAll(Plain));
    EXPECT_NE(Update.find("/T (Signature2)"), std::string::npos);
    // Without AUTHOR the signer is named by the certificate.
    EXPECT_NE(Update.find("/Name (Second Signer)"), std::string::npos);
}

TEST(PdfSignLibrary, AVisibleSignatureSitsWherePageLeftTopAndScaleSay) {
    TPdfBase B;
    struct TCase {
        const char* Name;
        std::vector<std::string> Params;
        int Page;
        std::string Rect; // left, bottom, right, top in points
    };
    // The box is 180 x 54 points at scale 1; LEFT and TOP from the page's
    // top left corner, on a page 792 points high.
    const TCase Cases[] = {
        {"page 2", {"PAGE=2", "LEFT=100", "TOP=200", "SCALE=1"}, 2, "100 538 280 592"},
        {"past the end", {"PAGE=9", "LEFT=100", "TOP=200", "SCALE=1"}, 2, "100 538 280 592"},
        {"scaled", {"PAGE=1", "LEFT=50", "TOP=100", "SCALE=2"}, 1, "50 584 410 692"},
        {"comma scale", {"PAGE=1", "LEFT=50", "TOP=100", "SCALE=1,5"}, 1, "50 611 320 692"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Pdf = B.Document(std::string(C.Name) + ".pdf");
        const std::string Before = KvReadAll(Pdf);
        std::vector<std::string> Params = {"STORENUM=1", "REASON=Approved"};
        Params.insert(Params.end(), C.Params.begin(), C.Params.end());
        const TSignResult R = B.Sign(Pdf, Params);
        ASSERT_EQ(R.Code, SignOk) << R.Text;
        ExpectValidSignatures(Pdf, 1);
        EXPECT_EQ(RectOf(UpdateOf(Before, KvReadAll(Pdf))), C.Rect);

        // At 72 dpi a pixel is a point: the frame is there, around it nothing.
        std::istringstream Rect(C.Rect);
        int Left = 0, Bottom = 0, Right = 0, Top = 0;
        Rect >> Left >> Bottom >> Right >> Top;
        const TRender Page = RenderPage(Pdf, C.Page);
        const int Y0 = 792 - Top, Y1 = 792 - Bottom;
        EXPECT_FALSE(IsBlank(Page, Left, Y0, Right, Y0 + 2)) << "top edge";
        EXPECT_FALSE(IsBlank(Page, Left, Y0 + 2, Right, Y1 - 2)) << "texts";
        EXPECT_TRUE(IsBlank(Page, Left, Y1 + 2, Right, Y1 + 20)) << "below";
        EXPECT_TRUE(IsBlank(Page, Right + 2, Y0, Right + 20, Y1)) << "right";
        const TRender Other = RenderPage(Pdf, 3 - C.Page);
        EXPECT_TRUE(IsBlank(Other, Left, Y0, Right, Y1)) << "the other page";
    }
}

TEST(PdfSignLibrary, TypeAndTheSignatureDescriptionShapeTheBox) {
    TPdfBase B;
    struct TCase {
        const char* Name;
        const char* Type;
        std::vector<std::string> Shown, Hidden;
    };
    const TCase Cases[] = {
        {"default", "00000", {"(Digitally signed by)", "(Korvel Test)", "(Date: ", " re S"}, {"(Reason: "}},
        {"name only", "1", {"(Korvel Test)"}, {"(Date: ", "(Reason: "}},
        {"with reason", "20000", {"(Date: ", "(Reason: Approved)"}, {"(Location: "}},
        {"with location", "30000", {"(Reason: Approved)", "(Location: Bern)"}, {}},
        {"no frame", "01000", {"(Date: "}, {" re S"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Pdf = B.Document(std::string(C.Name) + ".pdf");
        const std::string Before = KvReadAll(Pdf);
        ASSERT_EQ(B.Sign(Pdf, {"STORENUM=1", "REASON=Approved", "LOCATE=Bern", "PAGE=1",
                               std::string("TYPE=") + C.Type})
                      .Code,
                  SignOk);
        const std::string Update = UpdateOf(Before, KvReadAll(Pdf));
        for (const std::string& Text : C.Shown)
            EXPECT_NE(Update.find(Text), std::string::npos) << Text;
        for (const std::string& Text : C.Hidden)
            EXPECT_EQ(Update.find(Text), std::string::npos) << Text;
    }

    // The description sets the box's size and its labels for every later signature.
    B.Dir.Write("base/Markup/Custom.sig",
                "[SIGNATURE]\r\nWIDTH=300\r\nHEIGHT=60\r\nHEADING=Signiert von\r\nDATE=Datum:\r\n");
    ASSERT_EQ(
        B.Call(SignLoadCertName, {"CUSTOMSIGNATURE=" + KvBaseFolder(B.Base()).CustomSignatureFile()}).Code,
        SignOk);
    const std::string Pdf = B.Document("custom.pdf");
    const std::string Before = KvReadAll(Pdf);
    ASSERT_EQ(B.Sign(Pdf, {"STORENUM=1", "PAGE=1", "LEFT=100", "TOP=200"}).Code, SignOk);
    const std::string Update = UpdateOf(Before, KvReadAll(Pdf));
    EXPECT_EQ(RectOf(Update), "100 532 400 592");
    EXPECT_NE(Update.find("(Signiert von)"), std::string::npos);
    EXPECT_NE(Update.find("(Datum: "), std::string::npos);
    ExpectValidSignatures(Pdf, 1);
}

TEST(PdfSignLibrary, AFailedSignatureLeavesTheDocumentAsItWas) {
    TPdfBase B;
    const std::string Good = MakeFixturePdf({{"Page one"}});
    // Secured with a password to open, and with an owner password only.
    const std::string Plain = B.Dir.Write("plain.pdf", Good);
    const std::string Encrypted = B.Dir.Path("encrypted.pdf"), Owned = B.Dir.Path("owned.pdf");
    ASSERT_EQ(KvRun("qpdf", {"--encrypt", "u", "o", "256", "--", Plain, Encrypted}).Status, 0);
    ASSERT_EQ(KvRun("qpdf", {"--encrypt", "", "o", "256", "--", Plain, Owned}).Status, 0);
    struct TCase {
        const char* Name;
        std::string Bytes; // the document, none for a missing one
        std::vector<std::string> Params;
        int Code;
        std::string Text;
    };
    // clang-format off
    const TCase Cases[] = {
        {"empty store", Good, {"STORENUM=3"}, SignErrStoreEmpty, "Certificate store 3 is empty"},
        {"no store", Good, {}, SignErrParams, "STORENUM is missing"},
        {"store 0", Good, {"STORENUM=0"}, SignErrParams, "STORENUM must be a number from 1 to 99: 0"},
        {"bad page", Good, {"STORENUM=1", "PAGE=first"}, SignErrParams, "PAGE is no whole number: first"},
        {"bad scale", Good, {"STORENUM=1", "SCALE=big"}, SignErrParams, "SCALE is no number: big"},
        {"encrypted", KvReadAll(Encrypted), {"STORENUM=1"}, SignErrPdf, "The PDF cannot be signed: it is encrypted"},
        {"owner password", KvReadAll(Owned), {"STORENUM=1"}, SignErrPdf, "The PDF cannot be signed: it is encrypted"},
        {"no PDF", "Quarterly report\r\n", {"STORENUM=1"}, SignErrPdf, "The PDF cannot be signed: "},
        {"broken xref", Good.substr(0, Good.rfind("startxref")) + "startxref\n99999\n%%EOF\n", {"STORENUM=1"},
         SignErrPdf, "The PDF cannot be signed: "},
        // A reader passes over a last startxref whose offset is no whole
        // number and takes the document's own: an update must not chain to
        // the other one.
        {"startxref not a number", Good + "startxref\n12\x01\n%%EOF\n", {"STORENUM=1"}, SignErrPdf,
         "The PDF cannot be signed: its startxref is not valid"},
    };
    // clang-format on
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Folder;
        const std::string Pdf = Folder.Write("doc.pdf", C.Bytes);
        const TSignResult R = B.Sign(Pdf, C.Params);
        EXPECT_EQ(R.Code, C.Code);
        EXPECT_EQ(R.Text.substr(0, C.Text.size()), C.Text) << R.Text;
        EXPECT_EQ(KvReadAll(Pdf), C.Bytes);
        EXPECT_EQ(FilesBelow(Folder.Root()), std::vector<std::string>{Pdf});
    }
    const TSignResult Missing = B.Sign(B.Dir.Path("missing.pdf"), {"STORENUM=1"});
    EXPECT_EQ(Missing.Code, SignErrFile);
    EXPECT_EQ(Missing.Text, "The PDF file does not exist (" + B.Dir.Path("missing.pdf") + ")");
}

TEST(PdfSignLibrary, TheSignedFileKeepsItsPermissionsAndSummary) {
    TPdfBase B;
    const std::string Pdf = B.Document("summary.pdf");
    if (!KvSetUserAttribute(Pdf, "user.dublincore.title", "Quarterly report").Ok())
        GTEST_SKIP() << "the file system of " << Pdf << " keeps no user attributes";
    ASSERT_EQ(::chmod(Pdf.c_str(), 0640), 0);
    ASSERT_EQ(B.Sign(Pdf, {"STORENUM=1"}).Code, SignOk);
    EXPECT_EQ(KvGetUserAttribute(Pdf, "user.dublincore.title"), "Quarterly report");
    struct stat St;
    ASSERT_EQ(::stat(Pdf.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    ExpectValidSignatures(Pdf, 1);
}

TEST(PdfSignLibrary, TheSignatureCarriesTheChainAndNoSha1) {
    TPdfBase B;
    // A signer certified by a CA, imported with its chain.
    const std::string Ca = B.Dir.Path("ca.crt"), CaKey = B.Dir.Path("ca.key");
    ASSERT_EQ(KvRun("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                                "/CN=Test CA", "-keyout", CaKey, "-out", Ca})
                  .Status,
              0);
    const std::string Key = B.Dir.Path("leaf.key"), Csr = B.Dir.Path("leaf.csr"),
                      Leaf = B.Dir.Path("leaf.crt");
    ASSERT_EQ(KvRun("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Leaf Signer", "-keyout",
                                Key, "-out", Csr})
                  .Status,
              0);
    ASSERT_EQ(KvRun("openssl", {"x509", "-req", "-in", Csr, "-CA", Ca, "-CAkey", CaKey, "-CAcreateserial",
                                "-days", "10", "-out", Leaf})
                  .Status,
              0);
    const std::string P12 = B.Dir.Path("leaf.p12");
    ASSERT_EQ(KvRun("openssl", {"pkcs12", "-export", "-in", Leaf, "-inkey", Key, "-certfile", Ca, "-passout",
                                "pass:x", "-out", P12})
                  .Status,
              0);
    ASSERT_EQ(B.Import(P12, "x", "4").Code, SignOk);
    const std::string Pdf = B.Document("chain.pdf");
    ASSERT_EQ(B.Sign(Pdf, {"STORENUM=4"}).Code, SignOk);

    // The signature as DER: the hexadecimal /Contents up to its padding.
    const std::string Bytes = KvReadAll(Pdf);
    const size_t Start = Bytes.find("/Contents <");
    ASSERT_NE(Start, std::string::npos);
    const size_t End = Bytes.find('>', Start);
    const std::string Der = KvUnhex(Bytes.substr(Start + 11, End - Start - 11));
    ASSERT_EQ(Der.compare(0, 2, "\x30\x82"), 0); // a SEQUENCE with a two-byte length
    const size_t Length = 4 + (static_cast<unsigned char>(Der[2]) << 8 | static_cast<unsigned char>(Der[3]));
    const std::string Cms = B.Dir.Write("sig.der", Der.substr(0, Length));
    const KvRunResult Print = KvRun("openssl", {"cms", "-cmsout", "-inform", "DER", "-in", Cms, "-print"});
    ASSERT_EQ(Print.Status, 0) << Print.Err;
    EXPECT_NE(Print.Out.find("CN=Leaf Signer"), std::string::npos);
    EXPECT_NE(Print.Out.find("CN=Test CA"), std::string::npos);
    EXPECT_NE(Print.Out.find("algorithm: sha256 "), std::string::npos);
    EXPECT_EQ(Print.Out.find("sha1"), std::string::npos);
    EXPECT_EQ(Print.Out.find("SHA1"), std::string::npos);
    ExpectValidSignatures(Pdf, 1);
}

// The service signs job after job in one process: each signature uses the
// store as it is at that moment, whoever changed it.
TEST(PdfSignLibrary, EachSignatureUsesTheStoreAsItIsNow) {
    TPdfBase B;
    const TTestCertificate Other = MakeCertificate(B.Dir, "other", "Second Signer");
    ASSERT_EQ(B.Import(Other.Cert, "", "2", Other.Key).Code, SignOk);
    int Documents = 0;
    // Signs a new document with Store; the common name of its signer, or
    // the failure's text.
    const auto SignedBy = [&](const std::string& Store) {
        const std::string Pdf = B.Document(fmt::format("doc{}.pdf", ++Documents));
        const std::string Before = KvReadAll(Pdf);
        const TSignResult R = B.Sign(Pdf, {"STORENUM=" + Store});
        if (R.Code != SignOk) {
            EXPECT_EQ(KvReadAll(Pdf), Before);
            return fmt::format("{}: {}", R.Code, R.Text);
        }
        ExpectValidSignatures(Pdf, 1);
        const std::string Out = PdfSig(Pdf);
        const std::string Label = "Signer Certificate Common Name: ";
        const size_t At = Out.find(Label);
        return At == std::string::npos
                   ? Out
                   : Out.substr(At + Label.size(), Out.find('\n', At) - At - Label.size());
    };
    // Stores taking turns each sign with their own key.
    for (int Round = 0; Round < 2; ++Round) {
        EXPECT_EQ(SignedBy("1"), "Korvel Test");
        EXPECT_EQ(SignedBy("2"), "Second Signer");
    }

    // Another program rewrites store 1 in place with store 2's certificate.
    const std::string Store1 = B.StoreFolder() + "/Store01.p12", Store2 = B.StoreFolder() + "/Store02.p12";
    const std::string First = KvReadAll(Store1);
    {
        std::ofstream Out(Store1, std::ios::binary | std::ios::trunc);
        Out << KvReadAll(Store2);
    }
    EXPECT_EQ(SignedBy("1"), "Second Signer");
    EXPECT_EQ(SignedBy("2"), "Second Signer");
    // And back, by rename.
    B.Dir.Write("store.tmp", First);
    ASSERT_EQ(::rename(B.Dir.Path("store.tmp").c_str(), Store1.c_str()), 0);
    EXPECT_EQ(SignedBy("1"), "Korvel Test");

    // A store key that does not open the stores fails every time, however
    // often the right one opened them before.
    const std::string KeyFile = B.StoreFolder() + "/Store.key";
    const std::string Key = KvReadAll(KeyFile);
    B.Dir.Write("other.key", std::string(64, 'A') + "\n");
    ASSERT_EQ(::rename(B.Dir.Path("other.key").c_str(), KeyFile.c_str()), 0);
    for (int Round = 0; Round < 2; ++Round) {
        EXPECT_EQ(SignedBy("1"),
                  fmt::format("{}: Certificate store 1 cannot be opened ({})", SignErrFile, Store1));
        EXPECT_EQ(SignedBy("2"),
                  fmt::format("{}: Certificate store 2 cannot be opened ({})", SignErrFile, Store2));
    }
    B.Dir.Write("right.key", Key);
    ASSERT_EQ(::rename(B.Dir.Path("right.key").c_str(), KeyFile.c_str()), 0);
    EXPECT_EQ(SignedBy("1"), "Korvel Test");

    // A store emptied by another program, and one through the library.
    ASSERT_EQ(::unlink(Store1.c_str()), 0);
    EXPECT_EQ(SignedBy("1"), fmt::format("{}: Certificate store 1 is empty", SignErrStoreEmpty));
    ASSERT_EQ(B.Call(SignDeltCertName, {"COMMON=Second Signer", "STORENUM=2"}).Code, SignOk);
    EXPECT_EQ(SignedBy("2"), fmt::format("{}: Certificate store 2 is empty", SignErrStoreEmpty));
}
