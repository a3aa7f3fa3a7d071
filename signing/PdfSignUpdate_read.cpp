// Reading what a signature's update needs of a document, through qpdf.
//
// The document is mapped into memory and qpdf reads it there: it parses the
// cross-reference sections and then only the objects asked for (the
// trailer's, the catalog, the form, and the page tree down to the one page
// the widget goes on), so a large document costs the pages of it that are
// touched, not a system call for every token.
#include "signing/PdfSignUpdate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvMappedFile.h"
#include "signing/KorvelSign.h"
#include "signing/PdfSignUpdate_p.h"

namespace {

constexpr size_t TailBytes = 4096;
constexpr int FormDepth = 32; // deepest field tree searched for names
constexpr int MaxObjectNumber = 8388607;

// Reads Length bytes from Offset of the document (fewer at its end).
using TReadAt = std::function<std::string(uint64_t Offset, size_t Length)>;

KvError Refused(std::string Why) { return KvError(SignErrPdf, "The PDF cannot be signed: " + Why); }

TPdfObjectId IdOf(QPDFObjectHandle Object) { return {Object.getObjectID(), Object.getGeneration()}; }

// The dictionary's entries as text, "/Key value " each, but the keys Skip.
std::string EntriesOf(QPDFObjectHandle Dictionary, const std::set<std::string>& Skip) {
    std::string Out;
    for (auto& [Key, Value] : Dictionary.getDictAsMap()) {
        if (Skip.count(Key) || Value.isNull())
            continue;
        Out += QPDFObjectHandle::newName(Key).unparse() + " " + Value.unparse() + " ";
    }
    return Out;
}

std::vector<std::string> ItemsOf(QPDFObjectHandle Array) {
    std::vector<std::string> Out;
    if (!Array.isArray())
        return Out;
    for (auto& Item : Array.getArrayAsVector())
        Out.push_back(Item.unparse());
    return Out;
}

// Field names in use at the top of the form and below, so the new field's
// name is new.
void CollectNames(QPDFObjectHandle Fields, std::set<std::string>& Names, int Depth) {
    if (!Fields.isArray() || Depth > FormDepth)
        return;
    for (auto& Field : Fields.getArrayAsVector()) {
        if (!Field.isDictionary())
            continue;
        if (Field.getKey("/T").isString())
            Names.insert(Field.getKey("/T").getUTF8Value());
        CollectNames(Field.getKey("/Kids"), Names, Depth + 1);
    }
}

// "%PDF-" and a version "1.4" at the start.
bool BeginsWithHeader(std::string_view Head) {
    auto Digit = [&Head](size_t I) {
        return I < Head.size() && std::isdigit(static_cast<unsigned char>(Head[I]));
    };
    return Head.compare(0, 5, "%PDF-") == 0 && Digit(5) && Head.size() > 6 && Head[6] == '.' && Digit(7);
}

// Finds the last cross-reference section from the "startxref" at the end.
// Gives the object number of that section when it is a stream (0 when it
// is none or too large), else 0.
int ReadXrefStart(TSignTarget& T, const TReadAt& ReadAt) {
    const uint64_t From = T.FileSize > TailBytes ? T.FileSize - TailBytes : 0;
    const std::string Tail = ReadAt(From, static_cast<size_t>(T.FileSize - From));
    T.EndsWithEol = !Tail.empty() && (Tail.back() == '\n' || Tail.back() == '\r');
    const size_t Key = Tail.rfind("startxref");
    if (Key == std::string::npos)
        throw Refused("it has no startxref");
    // The keyword and its offset must be whole tokens: a reader skips a
    // "startxref" that is not followed by a number and takes an earlier one,
    // and an update built on another section than the reader's would break
    // the document.
    auto Blank = [&Tail](size_t I) { return std::isspace(static_cast<unsigned char>(Tail[I])) != 0; };
    size_t P = Key + 9;
    const size_t KeyEnd = P;
    while (P < Tail.size() && Blank(P))
        ++P;
    uint64_t Offset = 0;
    size_t Digits = 0;
    for (; P < Tail.size() && std::isdigit(static_cast<unsigned char>(Tail[P])) && Digits < 19; ++P, ++Digits)
        Offset = Offset * 10 + static_cast<uint64_t>(Tail[P] - '0');
    const bool Whole = P > KeyEnd && Blank(KeyEnd) && (P == Tail.size() || Blank(P) || Tail[P] == '%');
    if (Digits == 0 || !Whole || Offset >= T.FileSize)
        throw Refused("its startxref is not valid");
    T.LastXref = Offset;

    std::string Head = ReadAt(Offset, 64);
    size_t H = 0;
    while (H < Head.size() && std::isspace(static_cast<unsigned char>(Head[H])))
        ++H;
    Head.erase(0, H);
    if (Head.compare(0, 4, "xref") == 0)
        return 0;
    // "n g obj": a cross-reference stream.
    size_t Q = 0;
    auto Number = [&] {
        const size_t Start = Q;
        while (Q < Head.size() && std::isdigit(static_cast<unsigned char>(Head[Q])))
            ++Q;
        return Q > Start;
    };
    auto Blanks = [&] {
        const size_t Start = Q;
        while (Q < Head.size() && std::isspace(static_cast<unsigned char>(Head[Q])))
            ++Q;
        return Q > Start;
    };
    if (Number()) {
        int StreamNumber = 0;
        std::from_chars(Head.data(), Head.data() + Q, StreamNumber);
        if (Blanks() && Number() && Blanks() && Head.compare(Q, 3, "obj") == 0) {
            T.XrefStream = true;
            return StreamNumber;
        }
    }
    throw Refused("its startxref does not lead to a cross-reference section");
}

// The page at Index (from 0) of the page tree below Node, found through the
// /Count of its nodes without loading the pages before it. A null handle
// when the tree does not lead there plainly (a node without /Type or a
// usable /Count, a node met twice, a tree deeper than readers go): the
// caller then takes the page from qpdf's walk of the whole tree.
QPDFObjectHandle PageAt(QPDFObjectHandle Node, int Index) {
    constexpr int MaxDepth = 64;
    std::set<QPDFObjGen> Seen;
    for (int Depth = 0; Depth < MaxDepth; ++Depth) {
        if (!Node.isDictionary() || !Node.isIndirect() || !Seen.insert(Node.getObjGen()).second)
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle Kids = Node.getKey("/Kids");
        if (!Kids.isArray())
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle Next;
        bool Found = false;
        for (int K = 0, N = Kids.getArrayNItems(); K < N; ++K) {
            QPDFObjectHandle Kid = Kids.getArrayItem(K);
            if (!Kid.isDictionary() || !Kid.isIndirect())
                return QPDFObjectHandle::newNull();
            int Pages = 0;
            if (Kid.getKey("/Type").isNameAndEquals("/Page")) {
                Pages = 1;
            } else if (Kid.getKey("/Type").isNameAndEquals("/Pages") && Kid.getKey("/Count").isInteger()) {
                const long long Count = Kid.getKey("/Count").getIntValue();
                if (Count < 0 || Count > MaxObjectNumber)
                    return QPDFObjectHandle::newNull();
                Pages = static_cast<int>(Count);
            } else {
                return QPDFObjectHandle::newNull();
            }
            if (Index < Pages) {
                if (Pages == 1 && Kid.getKey("/Type").isNameAndEquals("/Page"))
                    return Seen.count(Kid.getObjGen()) ? QPDFObjectHandle::newNull() : Kid;
                Next = Kid;
                Found = true;
                break;
            }
            Index -= Pages;
        }
        if (!Found)
            return QPDFObjectHandle::newNull();
        Node = Next;
    }
    return QPDFObjectHandle::newNull();
}

// The page the widget goes on (PageNumber from 1, clamped to the document),
// or a null handle when the document has no pages.
QPDFObjectHandle WidgetPage(QPDF& Pdf, QPDFObjectHandle Root, int PageNumber) {
    QPDFObjectHandle Tree = Root.getKey("/Pages");
    QPDFObjectHandle Count = Tree.isDictionary() ? Tree.getKey("/Count") : QPDFObjectHandle::newNull();
    if (Count.isInteger() && Count.getIntValue() > 0 && Count.getIntValue() <= MaxObjectNumber) {
        const int Total = static_cast<int>(Count.getIntValue());
        QPDFObjectHandle Page = PageAt(Tree, std::clamp(PageNumber, 1, Total) - 1);
        if (!Page.isNull())
            return Page;
    }
    const std::vector<QPDFObjectHandle>& Pages = Pdf.getAllPages();
    if (Pages.empty())
        return QPDFObjectHandle::newNull();
    const size_t Index =
        std::clamp<size_t>(static_cast<size_t>(std::max(PageNumber, 1)), 1, Pages.size()) - 1;
    return Pages[Index];
}

// The rest of the target (T holds what the end of the file gave, its last
// section a stream numbered XrefNumber when that is not 0) from the opened
// document and its cross-reference table.
TSignTarget ReadTarget(QPDF& Pdf, TSignTarget T, int XrefNumber, const TPdfXrefTable& Table, int PageNumber) {
    if (Pdf.isEncrypted())
        throw Refused("it is encrypted");
    // The cross-reference stream's own number must name that stream. Where
    // the file gives the number to another object as well, a reader may take
    // the other object while this section is the newest, and the stream once
    // the update lies on top of it.
    if (T.XrefStream && XrefNumber > 0) {
        const auto Own = Table.lower_bound(QPDFObjGen(XrefNumber, 0));
        if (Own != Table.end() && Own->first.getObj() == XrefNumber &&
            (Own->second.getType() != 1 || Own->second.getOffset() != static_cast<qpdf_offset_t>(T.LastXref)))
            throw Refused("its cross-reference stream shares its object number with another object");
    }

    QPDFObjectHandle Trailer = Pdf.getTrailer();
    QPDFObjectHandle Root = Trailer.getKey("/Root");
    if (!Root.isIndirect() || !Root.isDictionary())
        throw Refused("it has no catalog");
    // A page tree whose root is no dictionary (a stream, a number, an object
    // that is not there) is broken: the update would repeat it, and readers
    // warn about the signed document.
    std::map<std::string, QPDFObjectHandle> CatalogMap = Root.getDictAsMap();
    if (auto Tree = CatalogMap.find("/Pages"); Tree != CatalogMap.end() && !Tree->second.isDictionary())
        throw Refused("its page tree is not valid");
    T.Root = IdOf(Root);
    int Highest = 0;
    for (const auto& [Id, Entry] : Table)
        Highest = std::max(Highest, Id.getObj());
    const int Size = Trailer.getKey("/Size").isInteger() ? Trailer.getKey("/Size").getIntValueAsInt() : 0;
    T.FirstFree = std::max(Highest + 1, Size);
    // Room for the update's objects below the largest object number readers take.
    if (T.FirstFree > MaxObjectNumber - 8)
        throw Refused("it has too many objects");
    if (Trailer.getKey("/Info").isIndirect())
        T.Info = Trailer.getKey("/Info").unparse();
    QPDFObjectHandle Id = Trailer.getKey("/ID");
    if (Id.isArray() && Id.getArrayNItems() >= 1 && Id.getArrayItem(0).isString())
        T.FirstId = Id.getArrayItem(0).unparse();

    T.CatalogEntries = EntriesOf(Root, {"/AcroForm"});
    QPDFObjectHandle Form = Root.getKey("/AcroForm");
    if (Form.isDictionary()) {
        T.FormEntries = EntriesOf(Form, {"/Fields", "/SigFlags"});
        T.Fields = ItemsOf(Form.getKey("/Fields"));
        std::set<std::string> Names;
        CollectNames(Form.getKey("/Fields"), Names, 0);
        for (int N = 1; Names.count(T.FieldName); ++N)
            T.FieldName = fmt::format("Signature{}", N + 1);
    }

    if (QPDFObjectHandle Page = WidgetPage(Pdf, Root, PageNumber); !Page.isNull()) {
        // A page that is no object of the file (qpdf copies a page that the
        // page tree names twice) cannot be replaced by the update.
        if (!Page.isIndirect() || Page.getObjectID() > Highest)
            throw Refused("its page tree names a page twice");
        if (Page.getObjectID() == T.Root.Number)
            throw Refused("its catalog is a page");
        T.HasPage = true;
        T.Page = IdOf(Page);
        T.PageEntries = EntriesOf(Page, {"/Annots"});
        T.Annots = ItemsOf(Page.getKey("/Annots"));
        QPDFObjectHandle Box = QPDFPageObjectHelper(Page).getCropBox();
        if (Box.isRectangle()) {
            const auto R = Box.getArrayAsRectangle();
            T.Box[0] = std::min(R.llx, R.urx);
            T.Box[1] = std::min(R.lly, R.ury);
            T.Box[2] = std::max(R.llx, R.urx);
            T.Box[3] = std::max(R.lly, R.ury);
        }
    }
    // Whatever qpdf had to mend would be built upon by the update.
    if (Pdf.anyWarnings())
        throw Refused(Pdf.getWarnings().front().what());
    return T;
}

// Runs Read with qpdf's failures as the library's errors.
template <class F> TSignTarget Trapped(F&& Read) {
    try {
        return Read();
    } catch (const KvError&) {
        throw;
    } catch (const QPDFExc& Ex) {
        if (Ex.getErrorCode() == qpdf_e_password)
            throw Refused("it is encrypted");
        throw Refused(Ex.getMessageDetail().empty() ? Ex.what() : Ex.getMessageDetail());
    } catch (const std::exception& Ex) {
        throw Refused(Ex.what());
    }
}

QPDF& Prepared(QPDF& Pdf) {
    Pdf.setSuppressWarnings(true);
    Pdf.setAttemptRecovery(false);
    return Pdf;
}

TSignTarget ReadBytes(std::string_view Bytes, int Page) {
    const TReadAt ReadAt = [Bytes](uint64_t Offset, size_t Length) {
        return Offset >= Bytes.size() ? std::string() : std::string(Bytes.substr(Offset, Length));
    };
    // Readers count the offsets of a file with bytes before its header from
    // the header, the byte range counts from the file's start: the two would
    // disagree.
    if (!BeginsWithHeader(ReadAt(0, 16)))
        throw Refused("it does not begin with its %PDF- header");
    TSignTarget T;
    T.FileSize = Bytes.size();
    const int XrefNumber = ReadXrefStart(T, ReadAt);
    // The streams qpdf decodes are checked before it decodes them: the
    // cross-reference streams before it opens the document, the object
    // streams before any object is resolved.
    const bool Plain = PdfCheckXrefStreams(Bytes, T.LastXref);
    if (!Plain)
        PdfCheckWholeDocument(Bytes);
    QPDF Pdf;
    Prepared(Pdf).processMemoryFile("document", Bytes.data(), Bytes.size());
    const TPdfXrefTable Table = Pdf.getXRefTable();
    if (Plain && !PdfCheckObjectStreams(Bytes, Table))
        PdfCheckWholeDocument(Bytes);
    return ReadTarget(Pdf, T, XrefNumber, Table, Page);
}

} // namespace

TSignTarget ReadSignTarget(const std::string& Path, int Page) {
    if (!KvFileExists(Path))
        throw KvError(SignErrFile, "The PDF file does not exist", Path);
    KvMappedFile Document;
    if (!Document.Open(Path) && Document.Failure() == KvMappedFile::TFailure::Open)
        throw KvError(SignErrFile, "The PDF file cannot be opened", Path, Document.FailureErrno());
    // An empty file has no bytes to read a document from.
    if (Document.Bytes().empty())
        throw KvError(SignErrFile, "The PDF file cannot be read", Path, Document.FailureErrno());
    return Trapped([&] { return ReadBytes(Document.Bytes(), Page); });
}

TSignTarget ReadSignTargetBytes(std::string_view Bytes, int Page) {
    return Trapped([&] { return ReadBytes(Bytes, Page); });
}
