#pragma once
// Inside the signing library: the guard that keeps a document from making
// qpdf set aside more memory than any real document needs.
//
// qpdf sets aside a row of a predictor's /Columns x /Colors samples before
// it decodes a stream, so a few bytes of a damaged or hostile file could
// take gigabytes. While the signer reads a document, qpdf decodes only the
// cross-reference streams (as it opens it) and the object streams that hold
// the objects it resolves; content and image streams stay as they are.
// So the guard reads the dictionaries of just those streams, where they lie,
// with qpdf's own tokenizer, and refuses values no document needs with a
// KvError of code SignErrPdf. A document it cannot follow plainly (a loop
// in /Prev, a dictionary that does not parse, references where values are
// read while the cross-reference is incomplete) is searched whole instead.

#include <cstdint>
#include <map>
#include <string_view>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

using TPdfXrefTable = std::map<QPDFObjGen, QPDFXRefEntry>;

// Checks the cross-reference sections from the last one (at LastXref) down
// the /Prev chain, before qpdf opens the document. False when the chain
// cannot be followed plainly: the caller then checks the whole document.
bool PdfCheckXrefStreams(std::string_view Bytes, uint64_t LastXref);

// Checks the object streams that Table (qpdf's cross-reference table of the
// opened document) puts objects in, before any object is resolved. False
// when one of them cannot be read plainly.
bool PdfCheckObjectStreams(std::string_view Bytes, const TPdfXrefTable& Table);

// Checks every predictor parameter written in the document, wherever it is.
void PdfCheckWholeDocument(std::string_view Bytes);
