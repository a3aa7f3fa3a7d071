// Pictures of the job properties dialog on each of its pages, for a mailed
// invoice run of an IBM i host that was burst by customer, kept and scripted.
#include <gtest/gtest.h>

#include <QImage>

#include "components/FormPmain.h"
#include "components/ResLoaderQt.h"
#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "tests/support/JdescFixture.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

TResLoaderQt& StagedLoader() {
    static TResLoaderQt Loader(KvStagedBase().Resources().TextsFile());
    return Loader;
}

std::string InvoiceRun(const KvTempDir& Dir) {
    const std::string Keep = Dir.Path("Keep/Customers/Northwind");
    for (const char* Ext : {".pdf", ".lpr", ".Log", ".lik", ".lix", ".xls"})
        Dir.Write(std::string("Queue/Final/LP004711") + Ext, std::string(3000, 'x'));
    Dir.Write("Keep/Customers/Northwind/INV0315 Northwind.pdf", std::string(42000, 'x'));
    Dir.Write("Keep/Customers/Northwind/INV0315 Northwind.xls", std::string(18000, 'x'));
    Dir.Write("Markup/Customers.mka", "ALFKI                    orders@alfreds.example\r\n"
                                      "NORTHW                   accounts@northwind.example\r\n"
                                      "NORTHW                   purchasing@northwind.example\r\n"
                                      "QUICK                    invoices@quick-stop.example\r\n"
                                      "// 0 6 I\r\n");
    return Dir.Write(
        "Queue/Final/LP004711.Con",
        "[LPD]\r\nHOST=AS400PRD\r\nQUEUE=INVOICES\r\nUSER=BILLING\r\nFILE=INVOICE\r\n"
        "DATEL=Friday, March 15, 2024 08:29:40\r\nSTREAMTYPE=EBC400\r\nEMA=accounts@northwind.example\r\n"
        "EDC=1\r\nENDLPDSECTION=1\r\n"
        "[OS400]\r\nJOBNAME=INVPRT\r\nJOBUSER=BILLING\r\nJOBNBR=104711\r\nDEVTYPE=*SCS\r\n"
        "PGMNAME=INV100R\r\nFILENAME=INVOICE\r\nFILENBR=3\r\nFORMTYPE=*STD\r\nUSERDATA=INV0315\r\n"
        "PRINTTEXT=Invoices March\r\nDATELONG=Friday, March 15, 2024 08:29:31\r\nPAGES=14\r\n"
        "RANGESTR=3\r\nRANGEEND=9\r\n"
        "[WORK]\r\nSTATCODE=3M\r\nCOMPLETED=15/Mar/2024 08:30:12\r\nDESTDEFT=QUICK\r\n"
        "[BURST]\r\nADDRBOOK=Customers\r\nCODE=NORTHW\r\nBRST=NORTHW\r\nSEQUENCE=2\r\nBEGPAGE=3\r\n"
        "ENDPAGE=9\r\nFROMJOB=LP004700\r\n"
        "[PAGE]\r\nPAGES=7\r\nMARKUP=Invoices\r\nDOCNAME=INV0315 Northwind\r\nCREATPDF=1\r\n"
        "CREATEEXL=1\r\nEXLTEMPLATE=Invoice.xls\r\nPRINTCOPIES=2\r\nPRINTERNAME=Accounts_HP\r\n"
        "EXTRACT01=NORTHW\r\nEXTRACT02=INV-2024-0315\r\nEXTRACT03=4711.20\r\n"
        "[STORE]\r\nMAIN=" +
            Keep +
            "\r\nTYPE=100\r\nDATE=15/Mar/2024 08:30:05\r\n"
            "SAVED01=INV0315 Northwind.pdf\r\nSAVED02=INV0315 Northwind.xls\r\n"
            "[SENT]\r\nADDRESSTYPE=110\r\nEXISTS=1\r\nTOADDR01=accounts@northwind.example\r\n"
            "TOADDR02=purchasing@northwind.example\r\nFROMADDRESS=billing@korvel.example\r\n"
            "MAILSUBJECT=Your invoice INV-2024-0315\r\nMAILBODY01=Dear customer,\r\nMAILBODY02=\r\n"
            "MAILBODY03=please find your invoice of March attached.\r\nMAILBODY04=\r\n"
            "MAILBODY05=Accounts receivable\r\nATTACHED01=INV0315 Northwind.pdf\r\n"
            "ATTACHED02=INV0315 Northwind.xls\r\n"
            "[LUA]\r\nRUN=1\r\nCUSTOMER=NORTHW\r\nTOTAL=4711.20\r\nCURRENCY=USD\r\n"
            "PRINT01=customer NORTHW: 7 pages, total 4711.20 USD\r\nPRINT02=kept as INV0315 "
            "Northwind.pdf\r\n");
}

} // namespace

TEST(JobDialogScreenshot, EachPage) {
    TJobBase B;
    B.Context.CreateFolders();
    JdescInitTables(B.Context, StagedLoader());
    LoadJobActionTexts(StagedLoader());
    TUiDouble Ui;
    const std::string Con = InvoiceRun(B.Dir);
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    struct Shot {
        int Command;
        int Page;
        const char* Name;
    };
    const Shot Shots[] = {
        {JobCmdFiles, PageFiles, "job-files.png"},
        {JobCmdSend, PageMessage, "job-message.png"},
        {JobCmdAttributes, PageMailList, "job-maillist.png"},
        {JobCmdAttributes, PageAttributes, "job-attributes.png"},
        {JobCmdHistory, PageProcessing, "job-processing.png"},
        {JobCmdAttributes, PageScript, "job-script.png"},
    };
    for (const Shot& S : Shots) {
        SCOPED_TRACE(S.Name);
        auto Prop = TJdescProp::Describe(B.Context, Con, S.Command);
        ASSERT_TRUE(Prop) << Prop.Error().Text();
        Dialog.ShowJob(&*Prop, "dd/mmm/yyyy hh:nn:ss", S.Command);
        Dialog.show();
        Dialog.SelectPage(S.Page);
        ASSERT_EQ(Dialog.CurrentPage(), S.Page);
        ASSERT_TRUE(KvTestScreenshot(&Dialog, S.Name));
        const QImage Picture(KvTestScreenshotFolder() + "/" + S.Name);
        EXPECT_EQ(Picture.size(), QSize(PmainWidth, PmainHeight));
        Dialog.hide();
    }
    FreeJobActionTexts();
}

// A job with the longest names and date its host can send: every field of
// the dialog's head and of its attributes holds its text in full; only the
// lists of addresses and saved files scroll, as their own pages list them.
TEST(JobDialogScreenshot, LongNamesAndDatesAreShownWhole) {
    TJobBase B;
    B.Context.CreateFolders();
    JdescInitTables(B.Context, StagedLoader());
    LoadJobActionTexts(StagedLoader());
    TUiDouble Ui;
    std::string Text = KvReadAll(InvoiceRun(B.Dir));
    for (const auto& [From, To] : std::vector<std::pair<std::string, std::string>>{
             {"DATEL=Friday, March 15, 2024 08:29:40", "DATEL=Wednesday, September 30, 2026 23:59:59"},
             {"DATELONG=Friday, March 15, 2024 08:29:31", "DATELONG=Wednesday, September 30, 2026 23:59:58"},
             {"FILENAME=INVOICE", "FILENAME=STATEMENTS"},
             {"FILENBR=3", "FILENBR=123456"},
             {"JOBNAME=INVPRT", "JOBNAME=STATEMENTS"},
             {"JOBUSER=BILLING", "JOBUSER=ACCOUNTING"},
             {"PAGES=14", "PAGES=99999"}}) {
        const size_t At = Text.find(From);
        ASSERT_NE(At, std::string::npos) << From;
        Text.replace(At, From.size(), To);
    }
    const std::string Con = B.Dir.Write("Queue/Final/LP004711.Con", Text);
    TFmPmain Dialog(nullptr, &StagedLoader(), B.Dir.Root());
    auto Prop = TJdescProp::Describe(B.Context, Con, JobCmdAttributes);
    ASSERT_TRUE(Prop) << Prop.Error().Text();
    Dialog.ShowJob(&*Prop, "dd/mmm/yyyy hh:nn:ss", JobCmdAttributes);
    Dialog.show();
    Dialog.SelectPage(PageAttributes);
    ASSERT_TRUE(KvTestScreenshot(&Dialog, "job-attributes-long.png"));
    EXPECT_EQ(KvCutTexts(&Dialog, {"RoMail", "RoSave"}), QStringList());
    FreeJobActionTexts();
}
