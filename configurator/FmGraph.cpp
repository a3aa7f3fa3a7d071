/*
 * Edits a markup's graphic slots: a tab bar picks one of GraphSpecCount TGraphSpec slots, and the
 * controls show that slot's image file, position, scale and page mode. ShowSlot copies a slot into
 * the controls and StoreSlot copies them back into the slot named by FShownSlot, so each tab
 * switch stores before it shows, and IsPageChanged and SavePage store first so pending edits
 * count. Choosing an image reads its density and pixel size, draws a thumbnail and a scaled page
 * preview (TPagePreview) with the image's rectangle framed. Moving over the preview shows the
 * position under the pointer in page units, and a double click moves the image there. SetPageUnits
 * supplies the page size and units that the preview relies on.
 */
#include "configurator/FmGraph.h"

#include <cmath>
#include <fstream>

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionFocusRect>
#include <QTabBar>
#include <QVBoxLayout>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"
#include "components/MessageBoxes.h"
#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "configurator/GraphFit.h"
#include "configurator/OptRegistry.h"
#include "extras/JpegInfo.h"
#include "formatting/PdfImages.h"
#include "platform/KvError.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"

namespace {

constexpr int TextModeCaption = 17220, TextModes = 17221;
// Top and left limits are passed to SetLimits with the unit factor, the scale limits with factor
// 1.
constexpr float PositionMin = -720, PositionMax = 2880;
constexpr float ScaleMin = 0.1f, ScaleMax = 100;
constexpr std::string_view PositionFormat = "####0.00##";
constexpr int PositionLength = 9;
constexpr int PageMax = 99;
constexpr std::string_view ExtentFormat = "###0.0#";
// Only the first 1024 bytes of a file are read when looking for its density.
constexpr size_t DensityHead = 1024;
constexpr const char* ImageFilter = "Image files (*.jpg *.jpeg *.gif)";
constexpr int NumberWidth = 70;

// Compares in upper case, so "photo.Jpeg" counts as JPEG.
bool IsJpegName(std::string_view Name) {
    const std::string Upper = KvUpper(Name);
    return Upper.ends_with(".JPG") || Upper.ends_with(".JPEG");
}

bool IsGifName(std::string_view Name) { return KvUpper(Name).ends_with(".GIF"); }

// "Height:" and the value: the caption up to its first ":".
QString CaptionWith(const QString& Caption, double Value) {
    const qsizetype Colon = Caption.indexOf(':');
    // A caption without a colon is used whole; "Height: 1.00 in" keeps "Height:", and a space and
    // the formatted value follow.
    const QString Head = Colon >= 0 ? Caption.left(Colon + 1) : Caption;
    return Head + " " + KvQt(KvFormatFloat(Value, ExtentFormat));
}

} // namespace

// --- the preview

TPagePreview::TPagePreview(QWidget* Parent) : QWidget(Parent) { setMouseTracking(true); }

void TPagePreview::SetImageRect(const QRect& Rect) {
    FRect = Rect;
    // update schedules a repaint with the new rectangle.
    update();
}

void TPagePreview::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), Qt::white);
    QStyleOptionFocusRect Option;
    Option.initFrom(this);
    Option.rect = FRect;
    Option.backgroundColor = Qt::white;
    // The page is painted white, then the style's focus frame is drawn around the image rectangle.
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Option, &Painter, this);
    Painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // The dotted outline is shrunk by one pixel at the right and bottom so the 1-pixel pen stays
    // inside FRect.
    Painter.drawRect(FRect.adjusted(0, 0, -1, -1));
}

void TPagePreview::mouseMoveEvent(QMouseEvent* Event) {
    // Mouse tracking, turned on in the constructor, makes moves arrive without a pressed button;
    // each callback is optional.
    if (OnMouseMove)
        OnMouseMove(Event->position().toPoint().x(), Event->position().toPoint().y());
}

void TPagePreview::mouseDoubleClickEvent(QMouseEvent*) {
    if (OnDblClick)
        OnDblClick();
}

// --- the page

TFmGraph::TFmGraph(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmGraph");
    TcGraphic = New<QTabBar>("TcGraphic");
    TcGraphic->setUsesScrollButtons(true);
    TcGraphic->setExpanding(false);
    CbHimg = New<TImageBox>("CbHimg");
    CbHimg->Filter = ".GIF,.JPG,.JPEG";
    CbHimg->ShowExt = true;
    CbHimg->DftIndex = -1;
    PnSlot = New<QWidget>("PnSlot");
    EdGrNam = new QLineEdit(PnSlot);
    EdGrNam->setObjectName("EdGrNam");
    BnGrNam = new QPushButton("...", PnSlot);
    BnGrNam->setObjectName("BnGrNam");
    BnGrNam->setFixedWidth(30);
    // The float and label helpers parent their widgets to PnSlot, so hiding PnSlot hides them all
    // together.
    auto Float = [this](const char* Name) {
        auto* Edit = new TFloatEdit(PnSlot);
        Edit->setObjectName(Name);
        Edit->setFixedWidth(NumberWidth);
        return Edit;
    };
    EfHimgTop = Float("EfHimgTop");
    EfHimgLeft = Float("EfHimgLeft");
    EfHimgScal = Float("EfHimgScal");
    // Only top and left get the position format and the 9-character limit; scale keeps the edit's
    // defaults.
    for (TFloatEdit* Edit : {EfHimgTop, EfHimgLeft}) {
        Edit->FSetFormat(PositionFormat);
        Edit->setMaxLength(PositionLength);
    }
    auto Label = [this](const char* Name, int Number) {
        auto* L = new QLabel(QString::number(Number), PnSlot);
        L->setObjectName(Name);
        return L;
    };
    LbHimgTopD = new QLabel(PnSlot);
    LbHimgTopD->setObjectName("LbHimgTopD");
    RgGrApp = new QGroupBox(QString::number(TextModeCaption), PnSlot);
    RgGrApp->setObjectName("RgGrApp");
    FModes = new QButtonGroup(this);
    EmCyPge = new TIntEdit(PnSlot);
    EmCyPge->setObjectName("EmCyPge");
    EmCycle = new TIntEdit(PnSlot);
    EmCycle->setObjectName("EmCycle");
    // Page and cycle both accept 0 to 99.
    for (TIntEdit* Edit : {EmCyPge, EmCycle}) {
        Edit->setFixedWidth(40);
        Edit->SetLimits(0, PageMax);
    }
    BnHdraw = New<QPushButton>("BnHdraw");
    BnHdraw->setText("17208");

    auto* Thumb = New<QWidget>("PnHimg");
    Thumb->setFixedSize(ThumbnailBox, ThumbnailBox);
    // Two stacked labels fill the fixed thumbnail box: GIFs show in GrHimgGif, other images in
    // GrHimg, and CbImgChanged shows only the matching one.
    GrHimg = new QLabel(Thumb);
    GrHimg->setObjectName("GrHimg");
    GrHimg->setScaledContents(true);
    GrHimgGif = new QLabel(Thumb);
    GrHimgGif->setObjectName("GrHimgGif");
    GrHimgGif->setScaledContents(true);
    TxHigh = New<QLabel>("TxHigh");
    TxHigh->setText("17202");
    TxWide = New<QLabel>("TxWide");
    TxWide->setText("17203");
    PnExPge = New<QFrame>("PnExPge");
    static_cast<QFrame*>(PnExPge)->setFrameStyle(QFrame::Box | QFrame::Plain);
    ImExPge = new TPagePreview(PnExPge);
    ImExPge->setObjectName("ImExPge");
    // The preview sits one pixel inside its framed panel, which EfImgScalChanged sizes 2 pixels
    // larger than the preview.
    ImExPge->move(1, 1);
    // A small label that follows the pointer over the preview; hidden until the first move.
    TxExPge = New<QLabel>("TxExPge");
    TxExPge->setAutoFillBackground(true);
    TxExPge->setStyleSheet("background: #ffffe1; border: 1px solid gray; padding: 1px;");
    TxExPge->hide();

    // Left the slot's settings: the file, the position and the page mode;
    // right the thumbnail and the page preview with the image's size.
    auto* Slot = new QGridLayout(PnSlot);
    Slot->setContentsMargins(0, 0, 0, 0);
    Slot->setVerticalSpacing(4);
    Slot->addWidget(Label("LbGrNam", 17204), 0, 0);
    auto* Name = new QHBoxLayout;
    Name->addWidget(EdGrNam);
    Name->addWidget(BnGrNam);
    Slot->addLayout(Name, 0, 1, 1, 2);
    Slot->addWidget(Label("LbHimgTop", 17205), 1, 0);
    Slot->addWidget(EfHimgTop, 1, 1);
    Slot->addWidget(LbHimgTopD, 1, 2);
    Slot->addWidget(Label("LbHimgLeft", 17206), 2, 0);
    Slot->addWidget(EfHimgLeft, 2, 1);
    Slot->addWidget(Label("LbHimgScal", 17207), 3, 0);
    Slot->addWidget(EfHimgScal, 3, 1);
    Slot->addWidget(RgGrApp, 4, 0, 1, 3);
    auto* Cycle = new QHBoxLayout;
    Cycle->addWidget(EmCyPge);
    Cycle->addWidget(EmCycle);
    Cycle->addStretch(1);
    Slot->addLayout(Cycle, 5, 0, 1, 3);
    Slot->setColumnStretch(2, 1);

    auto* Left = new QVBoxLayout;
    Left->setSpacing(4);
    Left->addWidget(NewLabel("LbHimg", 17201));
    Left->addWidget(CbHimg);
    Left->addWidget(PnSlot);
    Left->addStretch(1);

    auto* Sizes = new QVBoxLayout;
    Sizes->addWidget(TxHigh);
    Sizes->addWidget(TxWide);
    Sizes->addStretch(1);
    Sizes->addWidget(BnHdraw);
    auto* Below = new QHBoxLayout;
    Below->setSpacing(6);
    Below->addWidget(PnExPge, 0, Qt::AlignTop);
    Below->addLayout(Sizes);
    auto* Right = new QVBoxLayout;
    Right->setSpacing(4);
    Right->addWidget(Thumb, 0, Qt::AlignLeft);
    Right->addLayout(Below);
    Right->addStretch(1);

    auto* Page = new QGridLayout(this);
    Page->setContentsMargins(6, 2, 6, 2);
    Page->setVerticalSpacing(4);
    Page->setHorizontalSpacing(8);
    Page->addWidget(TcGraphic, 0, 0, 1, 2);
    Page->addLayout(Left, 1, 0);
    Page->addLayout(Right, 1, 1);
    Page->setColumnStretch(0, 1);
    Page->setRowStretch(1, 1);

    connect(TcGraphic, &QTabBar::currentChanged, this, [this] {
        // StoreSlot runs while FShownSlot still names the slot being left, so its edits are kept
        // before the new one is shown.
        StoreSlot();
        ShowSlot();
    });
    connect(CbHimg, &QComboBox::activated, this, &TFmGraph::CbImgChanged);
    for (TFloatEdit* Edit : {EfHimgTop, EfHimgLeft, EfHimgScal})
        connect(Edit, &TFloatEdit::OnChanged, this, &TFmGraph::EfImgScalChanged);
    connect(BnHdraw, &QPushButton::clicked, this, [this] {
        // Each float edit takes up its typed text before the preview is redrawn.
        for (TFloatEdit* Edit : {EfHimgTop, EfHimgLeft, EfHimgScal})
            Edit->ExitHandler();
        EfImgScalChanged();
    });
    connect(FModes, &QButtonGroup::idClicked, this, &TFmGraph::RgGrAppClick);
    connect(BnGrNam, &QPushButton::clicked, this, &TFmGraph::BnGrNamClick);
    ImExPge->OnMouseMove = [this](int X, int Y) { ImExPgeMouseMove(X, Y); };
    ImExPge->OnDblClick = [this] { ImExPgeDblClick(); };
}

void TFmGraph::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    FIsSystem = IsSystem;
    // Signals are blocked so rebuilding the tabs does not store or show slots before any are
    // loaded.
    const QSignalBlocker Quiet(TcGraphic);
    while (TcGraphic->count() > 0)
        TcGraphic->removeTab(0);
    for (int I = 1; I <= GraphSpecCount; ++I)
        TcGraphic->addTab(QString::number(I));
    RgGrApp->setTitle(Loader.Text(TextModeCaption));
    std::string Modes;
    // Each line of the mode text becomes a radio button with ids 0, 1, 2 in order; these ids are
    // compared with a slot's Button value and with gbCycle.
    Loader.ReadTextReplace(Modes, TextModes, "&R", "\r\n");
    auto* Column = new QVBoxLayout(RgGrApp);
    Column->setContentsMargins(6, 2, 6, 2);
    Column->setSpacing(0);
    int Id = 0;
    for (const std::string& Item : KvSplitLines(Modes)) {
        auto* Button = new QRadioButton(KvQt(Item), RgGrApp);
        Button->setObjectName(QString("RgGrApp%1").arg(Id));
        FModes->addButton(Button, Id++);
        Column->addWidget(Button);
    }
    // The labels' captions are kept so CaptionWith can rebuild them with the current extents.
    FHighCaption = TxHigh->text();
    FWideCaption = TxWide->text();
}

void TFmGraph::LoadPage(TPinFile& File, bool) {
    FMarkupFile = File.FileName();
    FMarkupFolder = KvFolderOf(FMarkupFile);
    CbHimg->FSetDir(FMarkupFolder);
    for (int I = 0; I < GraphSpecCount; ++I)
        FSlots[static_cast<size_t>(I)].Read(File, I, KvWithFileName(FMarkupFile, ""));
    EfHimgTop->SetLimits(FUnitFactor, PositionMin, PositionMax);
    EfHimgLeft->SetLimits(FUnitFactor, PositionMin, PositionMax);
    EfHimgScal->SetLimits(1, ScaleMin, ScaleMax);
    {
        const QSignalBlocker Quiet(TcGraphic);
        // The first tab is selected without signals so no slot is stored from the controls;
        // ShowSlot then fills them explicitly.
        TcGraphic->setCurrentIndex(0);
    }
    ShowSlot();
}

void TFmGraph::SavePage(TPinFile& File, bool) {
    StoreSlot();
    for (TGraphSpec& Slot : FSlots)
        Slot.Write(File);
}

bool TFmGraph::IsPageChanged() {
    StoreSlot();
    for (const TGraphSpec& Slot : FSlots)
        if (Slot.IsChanged())
            return true;
    return false;
}

void TFmGraph::UnitsChanged() {
    SetPageUnits(FEnv.PageWidth, FEnv.PageLength, FEnv.UnitName, FEnv.UnitFactor);
}

void TFmGraph::SetPageUnits(int PageWidth, int PageHeight, const std::string& UnitName, float UnitFactor) {
    FPageWidth = PageWidth;
    FPageHeight = PageHeight;
    FUnitName = UnitName;
    // A factor of zero or less becomes 1, so the edits' scale and the pointer conversion never use
    // it.
    FUnitFactor = UnitFactor > 0 ? UnitFactor : 1.0f;
    LbHimgTopD->setText("(" + KvQt(KvTrim(UnitName)) + ")");
    EfHimgTop->FSetScale(FUnitFactor);
    EfHimgLeft->FSetScale(FUnitFactor);
    EfImgScalChanged();
}

// With no tabs currentIndex is -1, which is mapped to slot 0.
int TFmGraph::CurrentSlot() const { return std::max(0, TcGraphic->currentIndex()); }

void TFmGraph::ShowNumber(TIntEdit* Edit, int Value) {
    Edit->setText(QString::number(Value));
    // ExitHandler runs as when leaving the edit, so a value set here is taken up like typed input;
    // NumberOf does the same before reading.
    Edit->ExitHandler();
}

int TFmGraph::NumberOf(TIntEdit* Edit) {
    Edit->ExitHandler();
    return Edit->Value();
}

void TFmGraph::ShowSlot() {
    FShownSlot = CurrentSlot();
    const TGraphSpec& S = FSlots[static_cast<size_t>(FShownSlot)];
    CbHimg->SelectText(S.File());
    EfHimgTop->FSetValue(S.Top());
    EfHimgLeft->FSetValue(S.Left());
    EfHimgScal->FSetValue(S.Scale());
    if (QAbstractButton* Mode = FModes->button(S.Button())) {
        Mode->setChecked(true);
    } else if (QAbstractButton* Checked = FModes->checkedButton()) {
        FModes->setExclusive(false);
        Checked->setChecked(false);
        FModes->setExclusive(true);
    }
    ShowNumber(EmCyPge, S.Page());
    ShowNumber(EmCycle, S.Cycle());
    // Page and cycle can only be edited in cycle mode.
    const bool Cycle = S.Button() == gbCycle;
    for (TIntEdit* Edit : {EmCyPge, EmCycle}) {
        Edit->setEnabled(Cycle);
        Edit->setReadOnly(!Cycle);
    }
    // The full path is shown only when the slot names its own file.
    EdGrNam->setText(S.Explicit() ? KvQtPath(S.FullPath()) : QString());
    CbImgChanged();
}

void TFmGraph::StoreSlot() {
    TGraphSpec& S = FSlots[static_cast<size_t>(FShownSlot)];
    for (TFloatEdit* Edit : {EfHimgTop, EfHimgLeft, EfHimgScal})
        Edit->Changed();
    // An image of the markup folder is named by FILE alone; a name without
    // a folder stands for such an image.
    const std::string Alternative = KvPathOf(EdGrNam->text());
    // For example "logo.jpg", or a path in the markup folder, is selected in the list by file name
    // and the edit is cleared.
    if (!Alternative.empty()) {
        const bool Bare = Alternative.find('/') == std::string::npos;
        if (Bare || KvSameFolder(KvFolderOf(Alternative), FMarkupFolder)) {
            CbHimg->SelectText(KvFileNameOf(Alternative));
            EdGrNam->clear();
        }
    }
    // Index 0 is the list's no-image item, stored as an empty name.
    S.FSetFile(CbHimg->currentIndex() > 0 ? CbHimg->Text() : std::string());
    S.SetFileName(KvPathOf(EdGrNam->text()));
    S.FSetTop(EfHimgTop->Value());
    S.FSetLeft(EfHimgLeft->Value());
    S.FSetScale(EfHimgScal->Value());
    S.FSetButton(FModes->checkedId());
    S.FSetPage(NumberOf(EmCyPge));
    S.FSetCycle(NumberOf(EmCycle));
}

void TFmGraph::HideSlotControls() {
    ShowAll({GrHimg, GrHimgGif, TxHigh, TxWide, PnExPge, PnSlot, TxExPge, BnHdraw}, false);
}

std::pair<double, double> TFmGraph::ReadJpegDensity(const std::string& Path) {
    std::string Head(DensityHead, '\0');
    std::ifstream In(Path, std::ios::binary);
    In.read(Head.data(), static_cast<std::streamsize>(Head.size()));
    // A short file fails the read; gcount then gives the bytes actually read, so a 300-byte file
    // leaves Head 300 bytes long.
    Head.resize(In ? Head.size() : static_cast<size_t>(std::max<std::streamsize>(0, In.gcount())));
    const TJpegInfo Info = ReadJfifDensity(Head);
    return {Info.HorizontalDpi(), Info.VerticalDpi()};
}

bool TFmGraph::LoadThumbnail(const std::string& Path) {
    QImageReader Reader(KvQtPath(Path));
    const QImage Image = Reader.read();
    // If Qt cannot decode the image, the sizes are left as CbImgChanged set them.
    if (Image.isNull())
        return false;
    QLabel* Target = IsGifName(Path) ? GrHimgGif : GrHimg;
    Target->setPixmap(QPixmap::fromImage(Image));
    FImageWidth = Image.width();
    FImageHeight = Image.height();
    return true;
}

void TFmGraph::CbImgChanged() {
    HideSlotControls();
    const int Index = CbHimg->currentIndex();
    // The defaults (thumbnail box size, 72 dpi) give the preview sizes when there is no image or
    // it does not load.
    FImageWidth = FImageHeight = ThumbnailBox;
    FDpiX = FDpiY = 72;
    if (Index <= 0)
        return;
    const std::string Item = CbHimg->Text();
    const std::string Path = KvWithFileName(FMarkupFile, Item);
    std::tie(FDpiX, FDpiY) = ReadJpegDensity(Path);
    if (IsGifName(Item)) {
        bool Interlaced = false;
        // Failures while reading the GIF are ignored, leaving Interlaced false.
        KvIgnoreFailure("shown as far as the picture loads",
                        [&] { Interlaced = PdfReadGif(Path).Interlaced; });
        if (Interlaced) {
            // An interlaced GIF is refused: the list goes back to no image, a warning names the
            // file, and the slot controls stay hidden.
            CbHimg->setCurrentIndex(0);
            WarningBox("Interlaced GIF file: " + Item + " cannot be selected",
                       KvAnsi(window()->windowTitle()));
            return;
        }
    }
    if (IsJpegName(Item) || IsGifName(Item))
        LoadThumbnail(Path);

    const TFitSize Thumb = FitThumbnail(FImageWidth, FImageHeight);
    for (QLabel* Picture : {GrHimg, GrHimgGif}) {
        // The fitted thumbnail is centred in the box at ((ThumbnailBox - width) / 2, (ThumbnailBox
        // - height) / 2).
        Picture->resize(Thumb.Width, Thumb.Height);
        Picture->move((ThumbnailBox - Thumb.Width) / 2, (ThumbnailBox - Thumb.Height) / 2);
    }
    (IsGifName(Item) ? GrHimgGif : GrHimg)->show();
    ShowAll({TxHigh, TxWide, PnSlot, BnHdraw}, true);
    EfImgScalChanged();
    BnHdraw->setEnabled(true);
}

void TFmGraph::EfImgScalChanged() {
    if (CbHimg->currentIndex() <= 0) {
        PnExPge->hide();
        return;
    }
    const double Scale = EfHimgScal->Value();
    const int Top = static_cast<int>(std::trunc(EfHimgTop->Value()));
    const int Left = static_cast<int>(std::trunc(EfHimgLeft->Value()));
    // Image extent in points is pixels × scale × 72 / dpi plus the offset: 300 pixels at 150 dpi
    // and scale 1 is 144 points, so with top 36 the bottom is 180.
    const int Bottom = static_cast<int>(std::trunc(FImageHeight * Scale * 72 / FDpiY + Top));
    const int Right = static_cast<int>(std::trunc(FImageWidth * Scale * 72 / FDpiX + Left));

    const TFitSize Size = FitPreview(FPageWidth, FPageHeight);
    ImExPge->resize(Size.Width, Size.Height);
    PnExPge->setFixedSize(Size.Width + 2, Size.Height + 2);
    PnExPge->show();
    // Preview pixels per point: a 612-point page fitted to 153 pixels gives 0.25, so point 180
    // lands at pixel 45.
    FPreviewFactor = static_cast<double>(Size.Width) / FPageWidth;
    auto Px = [this](int Points) { return static_cast<int>(std::trunc(Points * FPreviewFactor)); };
    // One is subtracted because a QRect built from two points includes both corners.
    ImExPge->SetImageRect(QRect(QPoint(Px(Left), Px(Top)), QPoint(Px(Right) - 1, Px(Bottom) - 1)));

    // Height and width are shown in page units next to their captions.
    TxHigh->setText(CaptionWith(FHighCaption, ImageExtent(FImageHeight, Scale, FDpiY, FUnitFactor)));
    TxWide->setText(CaptionWith(FWideCaption, ImageExtent(FImageWidth, Scale, FDpiX, FUnitFactor)));
}

void TFmGraph::ImExPgeMouseMove(int X, int Y) {
    if (FPreviewFactor <= 0)
        return;
    // Pointer pixels become points through the preview factor and then page units through the
    // edit's scale; the results are kept for a double click.
    FLastTop = Y / (FPreviewFactor * EfHimgTop->Scale());
    FLastLeft = X / (FPreviewFactor * EfHimgLeft->Scale());
    TxExPge->setText(
        KvQt(KvFormatFloat(FLastTop, ExtentFormat) + ", " + KvFormatFloat(FLastLeft, ExtentFormat)));
    TxExPge->adjustSize();
    const QPoint At = ImExPge->mapTo(this, QPoint(X, Y));
    // The label's right edge is placed at the pointer, level with it.
    TxExPge->move(At.x() - TxExPge->width(), At.y());
    TxExPge->show();
    TxExPge->raise();
}

void TFmGraph::ImExPgeDblClick() {
    if (CbHimg->currentIndex() <= 0)
        return;
    // Multiplying by the edit's scale turns the stored position back into the edit's value.
    EfHimgTop->FSetValue(static_cast<float>(FLastTop * EfHimgTop->Scale()));
    EfHimgLeft->FSetValue(static_cast<float>(FLastLeft * EfHimgLeft->Scale()));
    EfImgScalChanged();
}

void TFmGraph::RgGrAppClick() {
    // Cycle mode keeps a non-zero start page or starts at the slot's own number (the third tab
    // gives 3); any other mode sets page and cycle to 0.
    const bool Cycle = FModes->checkedId() == gbCycle;
    if (Cycle) {
        if (NumberOf(EmCyPge) == 0)
            ShowNumber(EmCyPge, CurrentSlot() + 1);
    } else {
        ShowNumber(EmCyPge, 0);
        ShowNumber(EmCycle, 0);
    }
    for (TIntEdit* Edit : {EmCyPge, EmCycle}) {
        Edit->setEnabled(Cycle);
        Edit->setReadOnly(!Cycle);
    }
}

void TFmGraph::BnGrNamClick() {
    std::string Start = KvPathOf(EdGrNam->text());
    // The dialog starts at the typed name, at the last chosen image from the registry when the
    // edit is empty, or in the markup folder for a bare name.
    if (Start.empty())
        Start = ReadOptRegistry(RegLastGraphicName);
    else if (Start.find('/') == std::string::npos)
        Start = KvWithFileName(FMarkupFile, Start);
    const QString Chosen = KvUi().OpenFileName(this, QString(), KvQtPath(Start), ImageFilter);
    if (Chosen.isEmpty())
        return;
    const std::string Path = KvPathOf(Chosen);
    const bool InFolder = KvSameFolder(KvFolderOf(Path), FMarkupFolder);
    // A file in the markup folder is kept by bare name, any other by its full path; the full path
    // is remembered for the next dialog.
    EdGrNam->setText(InFolder ? KvQtPath(KvFileNameOf(Path)) : Chosen);
    WriteOptRegistry(RegLastGraphicName, Path);
}
