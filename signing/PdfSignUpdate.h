#pragma once
// The incremental update that signs a PDF: what it needs of the document,
// and the bytes appended after the document's own.
//
// ReadSignTarget reads the document through qpdf (the only module of the
// library that does) and collects the few objects the update replaces: the
// catalog, the form, and the page that carries the signature's widget.
// BuildSignUpdate writes the update by hand: the signature value with room
// for the signature, its field and widget with an appearance, a new form,
// new versions of the catalog and the page, and a cross-reference section
// of the document's own kind (table or stream) whose trailer points back to
// the document's last one (/Prev). The document's bytes are never touched.
//
// A document that is encrypted, damaged (qpdf warns or would have to
// reconstruct it), has no catalog, or whose streams qpdf decodes ask for
// more memory than any document needs is refused with a KvError of code
// SignErrPdf; a file that cannot be read gives SignErrFile.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signing/SignAppearance.h"

struct TPdfObjectId {
    int Number = 0;
    int Generation = 0;
};

// What the update needs of the document.
struct TSignTarget {
    uint64_t FileSize = 0;
    bool EndsWithEol = true; // the last byte ends a line
    uint64_t LastXref = 0;   // offset of the last cross-reference section
    bool XrefStream = false; // that section is a cross-reference stream
    int FirstFree = 1;       // first object number the update may use
    TPdfObjectId Root;
    std::string CatalogEntries;           // the catalog's entries but /AcroForm
    std::string FormEntries;              // the form's entries but /Fields, /SigFlags
    std::vector<std::string> Fields;      // the form's fields (references)
    std::string FieldName = "Signature1"; // a field name not yet in use
    bool HasPage = false;                 // the document has a page for the widget
    TPdfObjectId Page;
    std::string PageEntries;          // the page's entries but /Annots
    std::vector<std::string> Annots;  // the page's annotations
    double Box[4] = {0, 0, 612, 792}; // the page's crop box
    std::string Info;                 // the trailer's /Info reference, or empty
    std::string FirstId;              // the first entry of the trailer's /ID, or empty
};

// Reads the document at Path; the widget goes on page Page (from 1; the
// last page when the document is shorter; the first for Page 0 and below).
TSignTarget ReadSignTarget(const std::string& Path, int Page);
// The same for a document in memory.
TSignTarget ReadSignTargetBytes(std::string_view Bytes, int Page);

// The signature value's texts (CP1252) and the room for the signature.
struct TSignValue {
    std::string Name;
    std::string Reason;
    std::string Contact;
    std::string Location;
    std::string Time;   // PDF date "D:YYYYMMDDHHmmSS+HH'mm'"
    size_t Reserve = 0; // bytes the signature may take
};

// Where the widget goes: Visible places Appearance with its top left corner
// Left, Top points from the top left corner of the page's crop box.
struct TSignWidget {
    bool Visible = false;
    double Left = 0;
    double Top = 0;
    TSignAppearance Appearance;
};

struct TSignUpdate {
    std::string Bytes;      // to append to the document
    size_t ByteRangeAt = 0; // the /ByteRange array's room within Bytes
    size_t ByteRangeLength = 0;
    size_t ContentsAt = 0; // the /Contents string within Bytes, "<" to ">"
    size_t ContentsLength = 0;
};

// NewId: the second /ID entry of the updated document (a PDF string), used
// when the document has an /ID.
TSignUpdate BuildSignUpdate(const TSignTarget& Target, const TSignValue& Value, const TSignWidget& Widget,
                            std::string_view NewId);

// The /ByteRange array's contents once the update is placed: the document
// is signed from its start to the /Contents string and from its end to the
// end of the file, blank-padded to the room the update kept.
std::string SignByteRangeText(const TSignTarget& Target, const TSignUpdate& Update);
