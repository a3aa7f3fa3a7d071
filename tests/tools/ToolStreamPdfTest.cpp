// korvel-tool stream pdf / stream rtf on the staged installation: SCS data
// interpreted by "stream scs", then drawn as PDF or RTF and read back with
// poppler, qpdf and LibreOffice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// EBCDIC (code page 37) of printable ASCII text, for building SCS data.
std::string Ebcdic(std::string_view Ascii) {
    static const std::string From = " 0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ.,-";
    static const unsigned char To[] = {0x40, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
                                       0x7A, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1,
                                       0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4,
                                       0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x4B, 0x6B, 0x60};
    std::string Out;
    for (char C : Ascii)
        Out.push_back(char(To[From.find(C)]));
    return Out;
}

constexpr char NewLine = '\x15';
constexpr char FormFeed = '\x0C';

// Interprets Scs into Dir/Base.lik/.lix; returns the base path.
std::string Stream(const KvTempDir& Dir, const std::string& Scs) {
    const std::string In = Dir.Write("in.scs", Scs);
    const std::string Base = Dir.Path("report");
    const KvRunResult R = KvRunTool({"stream", "scs", In, Base});
    EXPECT_EQ(R.Status, 0) << R.Err;
    return Base;
}

std::string Pdftotext(const std::vector<std::string>& Args) { return KvRun("/usr/bin/pdftotext", Args).Out; }

std::string InfoField(const std::string& Pdf, const std::string& Field) {
    const std::string Info = KvRun("/usr/bin/pdfinfo", {Pdf}).Out;
    const size_t At = Info.find(Field + ":");
    if (At == std::string::npos)
        return {};
    size_t From = At + Field.size() + 1;
    while (From < Info.size() && Info[From] == ' ')
        ++From;
    return Info.substr(From, Info.find('\n', From) - From);
}

} // namespace

TEST(ToolStreamPdf, ABInColumn11Line3OnLetterPaper) {
    KvTempDir Dir;
    const std::string Base = Stream(Dir, std::string(2, NewLine) + Ebcdic("          AB"));
    const KvRunResult R = KvRunTool({"stream", "pdf", Base, "--paper", "12240,15840"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "pages=1\nbookmarks=\n");
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(KvRun("/usr/bin/qpdf", {"--check", Pdf}).Status, 0);
    EXPECT_EQ(InfoField(Pdf, "Page size"), "612 x 792 pts (letter)");
    // Ten columns of 7.2 points: x = 72; 12-point Courier makes "AB" 14.4 wide.
    EXPECT_THAT(Pdftotext({"-bbox", Pdf, "-"}),
                ContainsRegex("<word xMin=\"72.000000\" yMin=\"[0-9.]+\" xMax=\"86.400000\""));
    EXPECT_THAT(KvReadAll(Pdf), HasSubstr("/F0 12 Tf\n1 0 0 1 72 756 Tm\n(AB)Tj"));
    EXPECT_THAT(KvRun("/usr/bin/pdffonts", {Pdf}).Out, ContainsRegex("Courier +Type 1"));
}

TEST(ToolStreamPdf, BookmarkPerChangedAccountOnItsPage) {
    KvTempDir Dir;
    const std::string Scs = Ebcdic("ACCT: 1001 MILLER") + NewLine + Ebcdic("  INVOICE 1") + FormFeed +
                            Ebcdic("ACCT: 1001 MILLER") + NewLine + Ebcdic("  INVOICE 2") + FormFeed +
                            Ebcdic("ACCT: 2002 SMITH") + NewLine + Ebcdic("  INVOICE 3");
    const std::string Base = Stream(Dir, Scs);
    const KvRunResult R =
        KvRunTool({"stream", "pdf", Base, "--book", "ACCT:", "--title", "Invoices", "--author", "Billing",
                   "--subject", "December", "--keywords", "acct", "--compress", "9"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "pages=3\nbookmarks=1001,2002\n");
    const std::string Pdf = Base + ".pdf";
    EXPECT_EQ(KvRun("/usr/bin/qpdf", {"--check", Pdf}).Status, 0);
    const std::string Json = KvRun("/usr/bin/qpdf", {"--json", "--json-key=outlines", Pdf}).Out;
    EXPECT_THAT(Json, ContainsRegex(R"("destpageposfrom1": 1,[^}]*"title": "1001")"));
    EXPECT_THAT(Json, ContainsRegex(R"("destpageposfrom1": 3,[^}]*"title": "2002")"));
    EXPECT_EQ(KvCountOf(Json, "\"title\""), 2u);
    EXPECT_EQ(InfoField(Pdf, "Title"), "Invoices");
    EXPECT_EQ(InfoField(Pdf, "Author"), "Billing");
    EXPECT_EQ(InfoField(Pdf, "Subject"), "December");
    EXPECT_EQ(InfoField(Pdf, "Keywords"), "acct");
    EXPECT_THAT(InfoField(Pdf, "Creator"), HasSubstr("korvel-tool v"));
    // Without --paper the delivered landscape default holds a portrait-less report.
    EXPECT_EQ(InfoField(Pdf, "Page size"), "950.4 x 792 pts");
    const std::string Text = Pdftotext({"-layout", Pdf, "-"});
    EXPECT_THAT(Text, HasSubstr("ACCT: 2002 SMITH"));
    EXPECT_THAT(Text, HasSubstr("INVOICE 3"));
}

TEST(ToolStreamPdf, RefusedOptionsAndFailures) {
    KvTempDir Dir;
    const std::string Base = Stream(Dir, Ebcdic("X"));
    EXPECT_NE(KvRunTool({"stream", "pdf", Base, "--paper", "12240"}).Status, 0);
    EXPECT_NE(KvRunTool({"stream", "pdf", Base, "--compress", "12"}).Status, 0);
    EXPECT_NE(KvRunTool({"stream", "pdf", Base, "--overlay", "25,a.jpg,0,0,1,1,0,0"}).Status, 0);
    EXPECT_NE(KvRunTool({"stream", "pdf", Dir.Path("no-such-stream")}).Status, 0);
    Dir.Write("report.pdf/keep", "x");
    const KvRunResult R = KvRunTool({"stream", "pdf", Base});
    EXPECT_EQ(R.Status, 1);
    EXPECT_THAT(R.Err + R.Out, HasSubstr("800"));
    EXPECT_THAT(R.Err + R.Out, HasSubstr("Could not create file: " + Base + ".pdf"));
}

TEST(ToolStreamRtf, OpensInLibreOffice) {
    KV_NEEDS(KvNeed::Soffice);
    KvTempDir Dir;
    const std::string Base =
        Stream(Dir, Ebcdic("HEADER LINE") + NewLine + NewLine + Ebcdic("  TOTAL 1.234,56"));
    const KvRunResult R = KvRunTool({"stream", "rtf", Base, "--paper", "12240,15840", "--title", "A {b} c"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::string Rtf = KvReadAll(Base + ".rtf");
    EXPECT_THAT(Rtf, HasSubstr("{\\title A \\{b\\} c}"));
    EXPECT_THAT(Rtf, HasSubstr("\\f0\\fs24   TOTAL 1.234,56}\r\n"));

    const std::string Office = "/usr/bin/soffice";
    // Without the word processor the spreadsheet's RTF import reads the file.
    std::vector<std::string> Args{"-env:UserInstallation=file://" + Dir.Path("lo"), "--headless",
                                  "--norestore"};
    if (KvReadAll("/usr/lib/libreoffice/program/libswlo.so").empty())
        Args.push_back("--infilter=Rich Text Format (StarCalc)");
    for (const char* A : {"--convert-to", "pdf", "--outdir"})
        Args.push_back(A);
    Args.push_back(Dir.Path("out"));
    Args.push_back(Base + ".rtf");
    const KvRunResult Conv = KvRun(Office, Args);
    ASSERT_EQ(Conv.Status, 0) << Conv.Err;
    const std::string Text = Pdftotext({"-layout", Dir.Path("out/report.pdf"), "-"});
    EXPECT_THAT(Text, HasSubstr("HEADER LINE"));
    EXPECT_THAT(Text, HasSubstr("TOTAL 1.234,56"));
}
