#include "extras/BookmarkDoc.h"

#include <algorithm>
#include <set>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "extras/Extras_p.h"

// What a run has found out about the open document.
struct TBookmarkDoc::TState {
    std::vector<QPDFPageObjectHelper> Pages;
    QPDFObjectHandle Outlines = QPDFObjectHandle::newNull(); // the outline root, once needed
    QPDFObjectHandle Last = QPDFObjectHandle::newNull();     // its last top-level item
};

namespace {

inline constexpr const char* KeyOutlines = "/Outlines";
inline constexpr const char* KeyFirst = "/First";
inline constexpr const char* KeyLast = "/Last";
inline constexpr const char* KeyNext = "/Next";
inline constexpr const char* KeyPrev = "/Prev";
inline constexpr const char* KeyParent = "/Parent";
inline constexpr const char* KeyCount = "/Count";
inline constexpr const char* KeyTitle = "/Title";
inline constexpr const char* KeyDest = "/Dest";

// The last top-level item of an outline root: its /Last when that is an
// item, else found by following /Next from /First (a loop ends the walk).
QPDFObjectHandle LastItem(QPDFObjectHandle Outlines) {
    auto Last = Outlines.getKey(KeyLast);
    if (Last.isDictionary())
        return Last;
    std::set<QPDFObjGen> Seen;
    QPDFObjectHandle Found = QPDFObjectHandle::newNull();
    for (auto Item = Outlines.getKey(KeyFirst); Item.isDictionary(); Item = Item.getKey(KeyNext)) {
        if (Item.isIndirect() && !Seen.insert(Item.getObjGen()).second)
            break;
        Found = Item;
    }
    return Found;
}

} // namespace

TBookmarkDoc::TBookmarkDoc() = default;
TBookmarkDoc::~TBookmarkDoc() = default;

TBookmarkDoc& TBookmarkDoc::Process() {
    static TBookmarkDoc Doc;
    return Doc;
}

void TBookmarkDoc::Open(const std::string& PdfFile) {
    Close(nullptr);
    auto Doc = ExtrasLoadPdf(PdfFile);
    auto State = std::make_unique<TState>();
    try {
        State->Pages = QPDFPageDocumentHelper(*Doc).getAllPages();
    } catch (...) {
        ExtrasRethrow(PdfFile);
    }
    FDoc = std::move(Doc);
    FState = std::move(State);
}

void TBookmarkDoc::AddMark(int Page, double Position, std::string_view Title) {
    if (!FDoc || Page < 1 || static_cast<size_t>(Page) > FState->Pages.size())
        return;
    try {
        Append(FState->Pages[static_cast<size_t>(Page - 1)], Position, Title);
    } catch (...) {
        ExtrasRethrow("bookmark");
    }
}

void TBookmarkDoc::Append(QPDFPageObjectHelper& Target, double Position, std::string_view Title) {
    if (FState->Outlines.isNull()) {
        auto Root = FDoc->getRoot();
        auto Outlines = Root.getKey(KeyOutlines);
        if (!Outlines.isDictionary()) {
            Outlines = FDoc->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
            Root.replaceKey(KeyOutlines, Outlines);
        }
        FState->Outlines = Outlines;
        FState->Last = LastItem(Outlines);
    }
    // The destination is the page's top edge less Position, as the reader
    // shows the page: a reader jumping there shows the page from the top.
    auto Box = Target.getCropBox(false, false).getArrayAsRectangle();
    const double Top = std::max(Box.lly, Box.ury) - Position;
    auto Dest = QPDFObjectHandle::newArray();
    Dest.appendItem(Target.getObjectHandle());
    Dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    Dest.appendItem(QPDFObjectHandle::newNull());
    Dest.appendItem(QPDFObjectHandle::newReal(Top, 2));
    Dest.appendItem(QPDFObjectHandle::newNull());

    // A leaf item has no /Count: it shows closed, with nothing to open.
    auto Item = FDoc->makeIndirectObject(QPDFObjectHandle::newDictionary());
    Item.replaceKey(KeyTitle, ExtrasTextString(Title));
    Item.replaceKey(KeyParent, FState->Outlines);
    Item.replaceKey(KeyDest, Dest);
    auto& Outlines = FState->Outlines;
    if (FState->Last.isDictionary()) {
        FState->Last.replaceKey(KeyNext, Item);
        Item.replaceKey(KeyPrev, FState->Last);
    } else {
        Outlines.replaceKey(KeyFirst, Item);
    }
    Outlines.replaceKey(KeyLast, Item);
    FState->Last = Item;
    // The root counts the items a reader shows; a new top-level item is one.
    auto Count = Outlines.getKey(KeyCount);
    const long long Shown = Count.isInteger() ? std::max(0LL, Count.getIntValue()) : 0;
    Outlines.replaceKey(KeyCount, QPDFObjectHandle::newInteger(Shown + 1));
}

void TBookmarkDoc::Close(const char* PdfFile) {
    auto Doc = std::move(FDoc);
    FState.reset();
    if (Doc && PdfFile)
        ExtrasSavePdfOver(*Doc, PdfFile);
}
