#include "configurator/FmConvt.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>

#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "settings/IniKeys.h"

namespace {

constexpr int TextCompress = 16034, TextCompressUnset = 16035;
constexpr std::string_view AltAscSystem = ".asc, .txt";
constexpr std::string_view AltAscMarkup = ".asc, .txt, *";
// Indexes of the markup lists' item that leaves the system setting in force.
constexpr int UnsetIndex = NoYesUnsetIndex;
constexpr int CompressUnsetIndex = 10;

} // namespace

TFmConvt::TFmConvt(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmConvt");
    CbPdfChk = New<TTextBox>("CbPdfChk");
    CbPdfCmp = New<TTextBox>("CbPdfCmp");
    CbOs4Dim = New<TTextBox>("CbOs4Dim");
    CbRtfChk = New<TTextBox>("CbRtfChk");
    CbAscChk = New<TTextBox>("CbAscChk");
    CbAltAsc = New<TTextBox>("CbAltAsc");
    CbFeeds = New<TTextBox>("CbFeeds");
    CbExlChk = New<TTextBox>("CbExlChk");
    EdExlFl = New<TTextCombo>("EdExlFl");
    CbExlFl = New<TImageBox>("CbExlFl");
    CbZpfChk = New<TTextBox>("CbZpfChk");
    EdZpfPass = New<TCryptEdit>("EdZpfPass");
    EdZpfPass->FSetPlainFallback(true);
    EdTitle = New<TTextEdit>("EdTitle");
    EdSubjectD = New<TTextEdit>("EdSubjectD");
    EdAuthor = New<TTextEdit>("EdAuthor");
    EdKeyWord = New<TTextEdit>("EdKeyWord");
    CbProSet = New<TTextBox>("CbProSet");
    MmPclCmd = New<TTextMemo>("MmPclCmd");
    MmPclCmd->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    MmPclCmd->setLineWrapMode(QPlainTextEdit::NoWrap);
    EmRasLow = New<TIntEdit>("EmRasLow");
    EmRasHigh = New<TIntEdit>("EmRasHigh");
    // In a markup a list's unset item, and a raster bound of 0, leave the
    // system setting in force.
    const TOptUnset UnsetItem{UnsetIndex};
    FFields.Bind(CbPdfChk, "KeepPdf", TOptModes::Both, UnsetItem);
    FFields.Bind(CbOs4Dim, "DimOs400", TOptModes::Both, UnsetItem);
    FFields.Bind(CbPdfCmp, "Compress", TOptModes::Both, TOptUnset{CompressUnsetIndex});
    FFields.Bind(CbRtfChk, "CreateRtf", TOptModes::Both, UnsetItem);
    FFields.Bind(CbAscChk, "KeepAscii", TOptModes::Both, UnsetItem);
    FFields.Bind(CbAltAsc, "AltAsciiExt", TOptModes::Both, UnsetItem);
    FFields.Bind(CbFeeds, "AscFormFeed", TOptModes::Both, UnsetItem);
    FFields.Bind(CbExlChk, "CreateExl", TOptModes::Both, UnsetItem);
    FFields.Bind(CbZpfChk, "ZipRequired", TOptModes::Both, UnsetItem);
    FFields.Bind(EdZpfPass, "ZipPassword");
    FFields.Bind(EdTitle, "PdfTitle");
    FFields.Bind(EdSubjectD, "PdfSubject");
    FFields.Bind(EdAuthor, "PdfAuthor");
    FFields.Bind(EdKeyWord, "PdfKeywords");
    FFields.Bind(CbProSet, "AddPropSet", TOptModes::Both, UnsetItem);
    FFields.Bind(MmPclCmd, "PclCmd");
    FFields.Bind(EmRasLow, "RasterLower", TOptModes::Both, TOptUnset{0, 0});
    FFields.Bind(EmRasHigh, "RasterUpper", TOptModes::Both, TOptUnset{0, 0});
    FFields.Bind(EdExlFl, "ExlTemplate", TOptModes::System);

    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(8, 8, 8, 8);
    Grid->setVerticalSpacing(5);
    Grid->setColumnStretch(1, 1);
    Grid->setColumnStretch(3, 1);
    auto Pair = [&](int Row, const char* L1, int N1, QWidget* C1, const char* L2, int N2, QWidget* C2) {
        Grid->addWidget(NewLabel(L1, N1), Row, 0);
        Grid->addWidget(C1, Row, 1);
        Grid->addWidget(NewLabel(L2, N2), Row, 2);
        Grid->addWidget(C2, Row, 3);
    };
    auto Wide = [&](int Row, const char* L, int N, QWidget* C) {
        Grid->addWidget(NewLabel(L, N), Row, 0);
        Grid->addWidget(C, Row, 1, 1, 3);
    };
    Pair(0, "LbPdfChk", 16201, CbPdfChk, "LbPdfCmp", 16202, CbPdfCmp);
    Pair(1, "LbRtfChk", 16204, CbRtfChk, "LbOs4Dim", 16203, CbOs4Dim);
    Pair(2, "LbAscChk", 16205, CbAscChk, "LbAltAsc", 16206, CbAltAsc);
    Pair(3, "LbFeeds", 16207, CbFeeds, "LbZpfChk", 16210, CbZpfChk);
    Pair(4, "LbExlChk", 16208, CbExlChk, "LbExlFl", 16209, EdExlFl);
    Grid->addWidget(CbExlFl, 4, 3);
    Pair(5, "LbZpfPass", 16211, EdZpfPass, "LbProSet", 16216, CbProSet);
    Wide(6, "LbTitle", 16212, EdTitle);
    Wide(7, "LbSubjectD", 16213, EdSubjectD);
    Wide(8, "LbAuthor", 16214, EdAuthor);
    Wide(9, "LbKeyWord", 16215, EdKeyWord);
    Pair(10, "LbRasLow", 16218, EmRasLow, "LbRasHigh", 16219, EmRasHigh);
    auto* LbPclCmd = NewLabel("LbPclCmd", 16217);
    Grid->addWidget(LbPclCmd, 11, 0, Qt::AlignTop);
    Grid->addWidget(MmPclCmd, 11, 1, 1, 3);
    Grid->setRowStretch(11, 1);
}

void TFmConvt::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset);
    for (TTextBox* Box : {CbPdfChk, CbOs4Dim, CbRtfChk, CbAscChk, CbFeeds, CbExlChk, CbZpfChk, CbProSet})
        Box->SetItemsText(NoYes);
    CbPdfCmp->SetItemsText(Loader.GetText(IsSystem ? TextCompress : TextCompressUnset));
    CbAltAsc->SetItemsText(IsSystem ? AltAscSystem : AltAscMarkup);
}

bool TFmConvt::IsPageChanged() {
    return AnyChanged({CbPdfChk, CbPdfCmp,  CbOs4Dim, CbRtfChk, CbAscChk,  CbAltAsc, CbFeeds,
                       CbExlChk, CbExlFl,   EdExlFl,  CbZpfChk, EdZpfPass, EdTitle,  EdSubjectD,
                       EdAuthor, EdKeyWord, CbProSet, MmPclCmd, EmRasLow,  EmRasHigh});
}

void TFmConvt::LoadSystem(TPinFile& File) {
    FFields.Read(File, true);
    CbExlFl->hide();
    EdExlFl->show();
}

void TFmConvt::LoadMarkup(TPinFile& File) {
    FFields.Read(File, false);
    EdExlFl->hide();
    CbExlFl->show();
    CbExlFl->Filter = ".XLS";
    CbExlFl->ShowExt = true;
    CbExlFl->FSetDir(FEnv.MarkupFolder);
    // The list counts as changed only when the user picks another template.
    CbExlFl->DftIndex = CbExlFl->SelectText(File.ReadString(IniPdf::Section, IniPdf::ExlTemplate, ""));
}

void TFmConvt::WriteAllWith(TPinFile& File, const std::function<void()>& Template) {
    WriteAll(&File, {CbPdfChk, CbPdfCmp, CbOs4Dim, CbRtfChk, CbAscChk, CbAltAsc, CbFeeds, CbExlChk});
    Template();
    WriteAll(&File, {CbZpfChk, EdZpfPass, EdTitle, EdSubjectD, EdAuthor, EdKeyWord, CbProSet, MmPclCmd,
                     EmRasLow, EmRasHigh});
}

void TFmConvt::SaveSystem(TPinFile& File) {
    WriteAllWith(File, [&] { EdExlFl->Write(&File); });
}

void TFmConvt::SaveMarkup(TPinFile& File) {
    // The template chosen is written on every save, none as an empty value.
    WriteAllWith(File, [&] {
        File.WriteString(IniPdf::Section, IniPdf::ExlTemplate, CbExlFl->Text());
        CbExlFl->DftIndex = CbExlFl->currentIndex();
    });
}
