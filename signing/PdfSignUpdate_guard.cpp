// The guard against predictor rows wider than any document's: it reads the
// dictionaries of the streams qpdf decodes while the signer reads a
// document, or the whole document where those cannot be found plainly.
#include "signing/PdfSignUpdate_p.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "platform/KvError.h"
#include "settings/AnsiText.h"
#include "signing/KorvelSign.h"

namespace {

// The widest row a predictor's /Columns may ask for, and the most colour
// components its samples may have (the most a colour space has). No real
// document comes near either.
constexpr long long MaxPredictorColumns = 1LL << 20;
constexpr long long MaxPredictorColours = 32;
// The bytes after a name the whole-document search reads its value from.
constexpr size_t ValueWindow = 4096;

[[noreturn]] void Refuse(const std::string& Why) {
    throw KvError(SignErrPdf, "The PDF cannot be signed: " + Why);
}

[[noreturn]] void RefuseReference() {
    Refuse("its streams take their decoding parameters from other objects");
}

// Refuses Value of the predictor parameter Key ("/Columns", "/Colors") when
// it asks for more than any document needs. A negative value qpdf refuses
// itself, before it sets anything aside.
void CheckParameter(std::string_view Key, long long Value) {
    if (Key == "/Columns" && Value > MaxPredictorColumns)
        Refuse(fmt::format("its streams ask for rows of more than {} columns", MaxPredictorColumns));
    if (Key == "/Colors" && Value > MaxPredictorColours)
        Refuse(fmt::format("its streams ask for samples of more than {} colour components",
                           MaxPredictorColours));
}

// The bytes a cross-reference table's lines are made of: the digits of its
// offsets, generations and subsection headers, blanks and line ends, and the
// "n" and "f" of its entries.
constexpr std::array<bool, 256> TableBytes = [] {
    std::array<bool, 256> Bytes{};
    for (const char C : std::string_view("0123456789 \t\r\n\fnf"))
        Bytes[static_cast<unsigned char>(C)] = true;
    return Bytes;
}();

// Thrown where the document cannot be followed plainly.
struct TNotPlain {};

// Checks the predictor parameters of a /DecodeParms value (a dictionary, or
// an array of them with nulls for filters without parameters). A reference
// among them goes to OnReference: qpdf would resolve it, and what it leads
// to may lie in a compressed object no search of the file's bytes sees.
void CheckDecodeParms(QPDFObjectHandle Parms, const std::function<void()>& OnReference) {
    auto CheckOne = [&](QPDFObjectHandle One) {
        if (One.isIndirect())
            return OnReference();
        if (!One.isDictionary())
            return;
        for (const char* Key : {"/Columns", "/Colors"}) {
            QPDFObjectHandle Value = One.getKey(Key);
            if (Value.isIndirect())
                OnReference();
            else if (Value.isInteger())
                CheckParameter(Key, Value.getIntValue());
        }
    };
    if (Parms.isIndirect())
        return OnReference();
    if (!Parms.isArray())
        return CheckOne(Parms);
    for (int I = 0, N = Parms.getArrayNItems(); I < N; ++I)
        CheckOne(Parms.getArrayItem(I));
}

// Reads objects where they lie in the document, with qpdf's tokenizer and
// parser, so that names with #xx escapes, signed numbers, comments and
// strings read as qpdf reads them. References stay references in a context
// of the reader's own; nothing is ever resolved.
class TObjectReader {
public:
    explicit TObjectReader(std::string_view Bytes)
        : FBytes(Bytes), FBuffer(Unconst(Bytes.data()), Bytes.size()),
          FInput(std::make_shared<BufferInputSource>("document", &FBuffer)) {
        FContext.setSuppressWarnings(true);
    }

    // Whether a cross-reference table starts at Offset: "xref" and a blank
    // after any blanks, the way qpdf tells a table from a stream.
    bool TableAt(uint64_t Offset) const {
        const size_t At = SkipBlanks(Offset);
        return FBytes.compare(At, 4, "xref") == 0 && At + 4 < FBytes.size() && Blank(FBytes[At + 4]);
    }

    // The trailer dictionary of the table at Offset. The table's lines hold
    // nothing but digits, blanks and the entries' "n" and "f" up to its
    // "trailer", so the first other byte must begin that keyword.
    QPDFObjectHandle TrailerOfTable(uint64_t Offset) {
        size_t At = SkipBlanks(Offset) + 4;
        while (At < FBytes.size() && TableByte(FBytes[At]))
            ++At;
        if (FBytes.compare(At, 7, "trailer") != 0)
            throw TNotPlain();
        FInput->seek(static_cast<qpdf_offset_t>(At + 7), SEEK_SET);
        return Dictionary();
    }

    // The dictionary of the stream object at Offset, "n g obj << .. >>"
    // and the stream keyword, numbered Expected unless that is (0, 0).
    QPDFObjectHandle StreamDictionaryAt(uint64_t Offset, QPDFObjGen Expected = QPDFObjGen()) {
        FInput->seek(static_cast<qpdf_offset_t>(Offset), SEEK_SET);
        const QPDFTokenizer::Token Number = Token(), Generation = Token(), Keyword = Token();
        if (!Number.isInteger() || !Generation.isInteger() || !Keyword.isWord("obj"))
            throw TNotPlain();
        if (Expected.getObj() != 0 && (Number.getValue() != std::to_string(Expected.getObj()) ||
                                       Generation.getValue() != std::to_string(Expected.getGen())))
            throw TNotPlain();
        QPDFObjectHandle Dict = Dictionary();
        if (!Token().isWord("stream"))
            throw TNotPlain();
        return Dict;
    }

    // The value that begins at Offset (after blanks and comments), read from
    // at most Window bytes: the object (null when none parses), or a
    // reference to one. CutShort: none parsed whole within the window, which
    // ended before the document did, so the value may run on past it.
    struct TValue {
        QPDFObjectHandle Object;
        bool Reference = false;
        bool CutShort = false;
    };
    TValue ValueAt(uint64_t Offset, size_t Window) {
        Offset = SkipBlanksAndComments(Offset);
        const size_t Length = std::min(Window, FBytes.size() - static_cast<size_t>(Offset));
        const TValue None{QPDFObjectHandle::newNull(), false, Length < FBytes.size() - Offset};
        Buffer Slice(Unconst(FBytes.data() + Offset), Length);
        auto Input = std::make_shared<BufferInputSource>("document", &Slice);
        QPDFTokenizer Tokenizer;
        bool Empty = false;
        try {
            QPDFObjectHandle Value =
                QPDFObjectHandle::parse(Input, "document", Tokenizer, Empty, nullptr, &FContext);
            // A value that reached the window's end may run on past it.
            if (Empty || (None.CutShort && static_cast<size_t>(Input->tell()) >= Length))
                return None;
            // A reference standing alone parses as its object number.
            if (Value.isInteger() && Tokenizer.readToken(Input, "document").isInteger() &&
                Tokenizer.readToken(Input, "document").isWord("R"))
                return {Value, true};
            return {Value};
        } catch (const std::exception&) {
            return None;
        }
    }

private:
    static unsigned char* Unconst(const char* Bytes) {
        return reinterpret_cast<unsigned char*>(const_cast<char*>(Bytes));
    }
    static bool Blank(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t' || C == '\f'; }
    static bool TableByte(char C) { return TableBytes[static_cast<unsigned char>(C)]; }

    size_t SkipBlanks(uint64_t Offset) const {
        size_t At = static_cast<size_t>(Offset);
        while (At < FBytes.size() && Blank(FBytes[At]))
            ++At;
        return At;
    }
    size_t SkipBlanksAndComments(uint64_t Offset) const {
        size_t At = SkipBlanks(Offset);
        while (At < FBytes.size() && FBytes[At] == '%') {
            while (At < FBytes.size() && FBytes[At] != '\r' && FBytes[At] != '\n')
                ++At;
            At = SkipBlanks(At);
        }
        return At;
    }

    QPDFTokenizer::Token Token() { return FTokenizer.readToken(FInput, "document"); }

    // A direct dictionary at the input's place, read without a warning.
    QPDFObjectHandle Dictionary() {
        bool Empty = false;
        QPDFObjectHandle Dict =
            QPDFObjectHandle::parse(FInput, "document", FTokenizer, Empty, nullptr, &FContext);
        if (Empty || Dict.isIndirect() || !Dict.isDictionary() || FContext.anyWarnings())
            throw TNotPlain();
        return Dict;
    }

    std::string_view FBytes;
    Buffer FBuffer; // the document's bytes, not copied
    std::shared_ptr<InputSource> FInput;
    QPDFTokenizer FTokenizer;
    QPDF FContext; // holds the references read, which are never resolved
};

// The values of Keys in Dict must be written out where they stand: qpdf
// reads them while its cross-reference table is still incomplete, and a
// reference would then lead it to whatever an earlier section says.
void RequireDirect(QPDFObjectHandle Dict, std::initializer_list<const char*> Keys) {
    for (const char* Key : Keys) {
        QPDFObjectHandle Value = Dict.getKey(Key);
        if (Value.isIndirect())
            throw TNotPlain();
        if (!Value.isArray())
            continue;
        for (int I = 0, N = Value.getArrayNItems(); I < N; ++I)
            if (Value.getArrayItem(I).isIndirect())
                throw TNotPlain();
    }
}

// An encrypted document makes qpdf read its /Encrypt dictionary, which may
// lie anywhere, as it opens it.
void RequireUnencrypted(QPDFObjectHandle Dict) {
    QPDFObjectHandle Encrypt = Dict.getKey("/Encrypt");
    if (Encrypt.isIndirect() || !Encrypt.isNull())
        throw TNotPlain();
}

void CheckXrefStream(QPDFObjectHandle Dict) {
    RequireUnencrypted(Dict);
    RequireDirect(Dict,
                  {"/Type", "/Size", "/Prev", "/W", "/Index", "/Length", "/Filter", "/DecodeParms", "/ID"});
    CheckDecodeParms(Dict.getKey("/DecodeParms"), [] { throw TNotPlain(); });
}

// The name whose "/" is at At, its #xx escapes decoded; empty when it is
// longer than any name the search looks for. After: where the name ends.
std::string NameAt(const char* At, const char* End, const char*& After) {
    constexpr size_t Longest = 16;
    std::string Name;
    bool TooLong = false;
    const char* P = At + 1;
    for (; P < End && !std::strchr(" \t\r\n\f()<>[]{}/%", *P); ++P) {
        TooLong = TooLong || Name.size() == Longest;
        if (TooLong)
            continue;
        if (*P == '#' && End - P > 2 && KvHexDigit(P[1]) >= 0 && KvHexDigit(P[2]) >= 0) {
            Name += static_cast<char>(KvHexDigit(P[1]) * 16 + KvHexDigit(P[2]));
            P += 2;
        } else {
            Name += *P;
        }
    }
    After = P;
    return TooLong ? std::string() : Name;
}

// The digits after a name whose value does not parse: a value too large
// for a number is refused as well.
long long DigitsAfter(const char* P, const char* End) {
    while (P < End && std::isspace(static_cast<unsigned char>(*P)))
        ++P;
    if (P < End && *P == '+')
        ++P;
    long long Value = 0;
    for (; P < End && std::isdigit(static_cast<unsigned char>(*P)); ++P) {
        Value = Value * 10 + (*P - '0');
        if (Value > MaxPredictorColumns)
            return Value;
    }
    return Value;
}

// Runs Check, which gives whether it could follow the document plainly: a
// document it cannot read as it expects (TNotPlain, or a failure of qpdf's
// parser) is not plain either. A refusal stands.
template <class F> bool Plainly(F&& Check) {
    try {
        return Check();
    } catch (const KvError&) {
        throw;
    } catch (const TNotPlain&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool PdfCheckXrefStreams(std::string_view Bytes, uint64_t LastXref) {
    return Plainly([&] {
        TObjectReader Reader(Bytes);
        std::set<uint64_t> Seen;
        for (uint64_t Offset = LastXref;;) {
            if (Offset >= Bytes.size() || !Seen.insert(Offset).second)
                return false;
            QPDFObjectHandle Trailer;
            if (Reader.TableAt(Offset)) {
                // A table's trailer; a hybrid file's /XRefStm names a stream
                // with the entries of its compressed objects, read before the
                // trailer's /Prev.
                Trailer = Reader.TrailerOfTable(Offset);
                RequireUnencrypted(Trailer);
                RequireDirect(Trailer, {"/Size", "/Prev", "/XRefStm", "/ID"});
                QPDFObjectHandle Stream = Trailer.getKey("/XRefStm");
                if (Stream.isInteger()) {
                    if (Stream.getIntValue() <= 0 ||
                        static_cast<uint64_t>(Stream.getIntValue()) >= Bytes.size())
                        return false;
                    CheckXrefStream(Reader.StreamDictionaryAt(static_cast<uint64_t>(Stream.getIntValue())));
                } else if (!Stream.isNull()) {
                    return false;
                }
            } else {
                Trailer = Reader.StreamDictionaryAt(Offset);
                CheckXrefStream(Trailer);
            }
            QPDFObjectHandle Prev = Trailer.getKey("/Prev");
            if (Prev.isNull())
                return true;
            if (!Prev.isInteger() || Prev.getIntValue() < 0)
                return false;
            if (Prev.getIntValue() == 0)
                return true;
            Offset = static_cast<uint64_t>(Prev.getIntValue());
        }
    });
}

bool PdfCheckObjectStreams(std::string_view Bytes, const TPdfXrefTable& Table) {
    std::set<int> Streams;
    for (const auto& [Id, Entry] : Table)
        if (Entry.getType() == 2)
            Streams.insert(Entry.getObjStreamNumber());
    if (Streams.empty())
        return true;
    return Plainly([&] {
        TObjectReader Reader(Bytes);
        for (const int Number : Streams) {
            // qpdf takes an object stream as generation 0 of its number.
            const auto Stream = Table.find(QPDFObjGen(Number, 0));
            if (Stream == Table.end() || Stream->second.getType() != 1 || Stream->second.getOffset() <= 0 ||
                static_cast<uint64_t>(Stream->second.getOffset()) >= Bytes.size())
                return false;
            QPDFObjectHandle Dict =
                Reader.StreamDictionaryAt(static_cast<uint64_t>(Stream->second.getOffset()), Stream->first);
            CheckDecodeParms(Dict.getKey("/DecodeParms"), [] { throw TNotPlain(); });
        }
        return true;
    });
}

void PdfCheckWholeDocument(std::string_view Bytes) {
    TObjectReader Reader(Bytes);
    const char* const Begin = Bytes.data();
    const char* const End = Begin + Bytes.size();
    for (const char* At = Begin; At < End; ++At) {
        At = static_cast<const char*>(std::memchr(At, '/', static_cast<size_t>(End - At)));
        if (!At)
            return;
        const char* After = nullptr;
        const std::string Name = NameAt(At, End, After);
        if (Name != "Columns" && Name != "Colors" && Name != "DecodeParms")
            continue;
        // The value after the name as qpdf would read it; where it does not
        // parse (a number too large, the bytes of compressed data) the
        // digits that follow still count.
        TObjectReader::TValue Value = Reader.ValueAt(static_cast<uint64_t>(After - Begin), ValueWindow);
        // Parameters that run on past the window are not read: they may hold
        // a reference as well.
        if (Value.Reference || (Name == "DecodeParms" && Value.CutShort))
            RefuseReference();
        if (Name == "DecodeParms") {
            CheckDecodeParms(Value.Object, [] { RefuseReference(); });
            continue;
        }
        CheckParameter("/" + Name,
                       Value.Object.isInteger() ? Value.Object.getIntValue() : DigitsAfter(After, End));
    }
}
