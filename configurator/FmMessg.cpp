/*
 * Binds the subject, encoding, return-receipt, blind-copy and attachment-size fields to their keys
 * through FFields, and handles the body by hand. LoadCaptions fills the no/yes and encoding lists,
 * with their unset item only when a markup is edited. LoadPage sets the memo's escaping from
 * URLBODY before reading the body, and records whether an unescaped body with lines was found.
 * SavePage then writes the body escaped, rewriting such a body even when unedited, and sets
 * URLBODY when it wrote an escaped body or the key was already on.
 */
#include "configurator/FmMessg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "components/NumberControls.h"
#include "components/ResLoaderQt.h"
#include "components/SettingControls.h"
#include "settings/IniKeys.h"

namespace {

// Text resources of the encoding list: the first for the system file, the second for a markup,
// whose list also has an unset item.
constexpr int TextEncodings = 16036, TextEncodingsUnset = 16037;
// Indexes of the markup lists' item that leaves the system setting in force.
constexpr int UnsetIndex = NoYesUnsetIndex;
// The encoding list's unset item has its own position, 5, apart from the no/yes lists' index.
constexpr int EncodingUnsetIndex = 5;

} // namespace

TFmMessg::TFmMessg(TOptEnv& Env, QWidget* Parent) : TOptionPage(Env, Parent) {
    setObjectName("FmMessg");
    EdSubjectM = New<TTextEdit>("EdSubjectM");
    MmBody = New<TTextMemo>("MmBody");
    // Long body lines scroll sideways instead of wrapping.
    MmBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    CbEncode = New<TTextBox>("CbEncode");
    EmAttKb = New<TIntEdit>("EmAttKb");
    EmAttKb->setFixedWidth(70);
    CbRecReq = New<TTextBox>("CbRecReq");
    CbBlind = New<TTextBox>("CbBlind");
    // The body has a rule of its own (URLBODY); see LoadPage.
    FFields.Bind(EdSubjectM, "MailSubject");
    FFields.Bind(CbEncode, "QuoteType", TOptModes::Both, TOptUnset{EncodingUnsetIndex});
    FFields.Bind(EmAttKb, "MaxSize");
    FFields.Bind(CbRecReq, "ReturnReceipt", TOptModes::Both, TOptUnset{UnsetIndex});
    FFields.Bind(CbBlind, "Bcc", TOptModes::Both, TOptUnset{UnsetIndex});

    // Four columns: labels in 0 and 2, fields in 1 and 3. Only column 1 stretches, and the body
    // row takes the spare height.
    auto* Grid = new QGridLayout(this);
    Grid->setContentsMargins(8, 8, 8, 8);
    Grid->setVerticalSpacing(5);
    Grid->setColumnStretch(1, 1);
    Grid->addWidget(NewLabel("LbSubjectM", 16401), 0, 0);
    Grid->addWidget(EdSubjectM, 0, 1, 1, 3);
    Grid->addWidget(NewLabel("LbEncode", 16403), 1, 0);
    Grid->addWidget(CbEncode, 1, 1);
    Grid->addWidget(NewLabel("LbRecReq", 16404), 1, 2);
    Grid->addWidget(CbRecReq, 1, 3);
    auto* Size = new QHBoxLayout;
    Size->addWidget(EmAttKb);
    Size->addWidget(NewLabel("LbAttUnit", 16406));
    Size->addStretch(1);
    Grid->addWidget(NewLabel("LbAttKb", 16405), 2, 0);
    Grid->addLayout(Size, 2, 1);
    Grid->addWidget(NewLabel("LbBlind", 16407), 2, 2);
    Grid->addWidget(CbBlind, 2, 3);
    Grid->addWidget(NewLabel("LbBody", 16402), 3, 0, Qt::AlignTop);
    Grid->addWidget(MmBody, 3, 1, 1, 3);
    Grid->setRowStretch(3, 1);
}

void TFmMessg::LoadCaptions(TResLoaderQt& Loader, bool IsSystem) {
    // Kept for later: which list texts apply depends on whether the system file or a markup is
    // open.
    FIsSystem = IsSystem;
    const std::string NoYes = Loader.GetText(IsSystem ? TextNoYes : TextNoYesUnset);
    CbRecReq->SetItemsText(NoYes);
    CbBlind->SetItemsText(NoYes);
    CbEncode->SetItemsText(Loader.GetText(IsSystem ? TextEncodings : TextEncodingsUnset));
}

void TFmMessg::LoadPage(TPinFile& File, bool IsSystem) {
    // URLBODY is read before the body, so the memo's Read already has the stored escaping mode; a
    // missing key counts as unescaped.
    MmBody->FSetUrlEncode(File.ReadBool(IniMail::Section, IniMail::UrlBody, false));
    MmBody->Read(&File, IniMail::Section, IniMail::Body);
    // Example: two body lines with URLBODY absent give true. An empty body, or one already
    // escaped, gives false, so nothing is rewritten.
    FPlainBody = !MmBody->UrlEncode() && !MmBody->Lines().empty();
    FFields.Read(File, IsSystem);
}

void TFmMessg::SavePage(TPinFile& File, bool) {
    // The body is written escaped; one stored unescaped is rewritten so it
    // keeps its meaning under URLBODY=1. With no body lines stored unescaped
    // and none written, URLBODY stays as it was found.
    const bool Rewrite = FPlainBody;
    // Written holds whether an escaped body goes out now: either the rewrite or an edit by the
    // user.
    const bool Written = Rewrite || MmBody->Changed();
    // Switching to escaped before either write means both paths store the body escaped.
    MmBody->FSetUrlEncode(true);
    // WriteForce writes the unedited body too, since its stored form is unescaped.
    if (Rewrite)
        MmBody->WriteForce(&File);
    else
        MmBody->Write(&File);
    // Cleared so the next save does not rewrite the body again.
    FPlainBody = false;
    WriteAll(&File, {EdSubjectM, CbEncode, EmAttKb, CbRecReq, CbBlind});
    // Example: an unedited body that was already escaped keeps URLBODY=1. With no body written and
    // no key found, the key stays absent.
    if (Written || File.ReadBool(IniMail::Section, IniMail::UrlBody, false))
        File.WriteBool(IniMail::Section, IniMail::UrlBody, true);
}

bool TFmMessg::IsPageChanged() {
    return AnyChanged({EdSubjectM, MmBody, CbEncode, EmAttKb, CbRecReq, CbBlind});
}
