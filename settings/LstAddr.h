#pragma once
// Address books: the reading side.
//
// An address book (Markup/<book>.mka) pairs codes with destination texts, one
// entry a line: characters 1 to 25 are the code field (the code blank-padded,
// right-aligned in a book with numeric codes, left-aligned otherwise; all
// blanks for an entry without code), the destination text follows from
// character 26. The last line, the trailer "// <numeric> <width> <S|I>",
// says how codes are compared. Books without a trailer are in the older
// comma form "code,address" and are converted when loaded.
//
// TLstAddr holds one book in memory, normalises codes and answers the
// addresses of a code or of the whole book. Codes and lines are compared by
// byte order, after the fixed CP1252 upper-casing in a case-insensitive book;
// never by the process locale. One object per lookup and thread. Bad input
// cannot make it fail: whatever the bytes, Load gives some list of lines
// (and says when a book in UTF-8 holds what Windows-1252 lacks).

#include <string>
#include <string_view>
#include <vector>

// Layout of an address-book line and trailer.
inline constexpr size_t AddrCodeFieldWidth = 25;
inline constexpr std::string_view AddrTrailerMark = "//";
inline constexpr std::string_view AddrBookExt = ".mka";
// A lookup stops collecting once this many addresses are found.
inline constexpr size_t AddrMaxResults = 99;

// A sorted list of texts without duplicates, by a case rule: the answer of a
// book lookup. Case-insensitive lists compare the upper-cased texts.
class TAddrTexts {
public:
    bool CaseSensitive() const { return FCaseSensitive; }
    void FSetCaseSensitive(bool Value);
    void Clear() { FItems.clear(); }
    // Inserts Text at its sorted place; false when an equal text is there already.
    bool Add(std::string_view Text);
    const std::vector<std::string>& Items() const { return FItems; }
    size_t Count() const { return FItems.size(); }

    // Byte order of the texts, upper-cased first unless CaseSensitive.
    static int Compare(std::string_view A, std::string_view B, bool CaseSensitive) noexcept;

private:
    std::vector<std::string> FItems;
    bool FCaseSensitive = false;
};

// The file of the book BookName (a text) in Folder: <Folder>/<BookName>.mka
// named as KvJoinTextName names it (settings/TextPaths.h), or the existing
// file whose name differs from that only in case. Empty when
// BookName is no bare name, so a name from a host or a job never leads
// outside Folder.
std::string AddrBookPath(std::string_view Folder, std::string_view BookName);

class TLstAddr {
public:
    TLstAddr() = default;

    // Replaces the list by the book in Bytes; the number of entry lines
    // (trailer not counted). A book an editor saved in UTF-8 is read as such
    // (KvReadEditedText): its lines are Windows-1252, as every book's, and
    // the code field counts characters. One with a line that holds a
    // character Windows-1252 lacks has a TextFault naming the line; that
    // character reads as "?", so such a book is neither looked up nor
    // written back.
    int Load(std::string_view Bytes);
    // The last Load read a book saved in UTF-8; its editor writes it so.
    bool SavedInUtf8() const { return FUtf8; }
    // Why the book last loaded cannot be used, as a clause ("it is saved in
    // UTF-8, and line 3 holds ..."); empty when it can.
    const std::string& TextFault() const { return FTextFault; }

    // Code as the 25-character code field of a book of that kind.
    static void NormCode(std::string& Code, bool Numeric, int Width);
    // Addresses of Code (at most about AddrMaxResults; a run of matching
    // lines is always taken whole).
    void GetAddress(std::string_view Code, TAddrTexts& Result) const;
    // Every non-empty address of the book.
    void GetAddressList(TAddrTexts& Result) const;

    void SortByCode();
    void SortUnique();
    void ParseTrailer(std::string_view Line);
    void ConvertOldFormat();

    // Compare functions of the sort: 0, 1 or -1 for the lines at I1 and I2.
    static int LstAddrCompareCase(const TLstAddr& List, int I1, int I2);
    static int LstAddrCompareNoCase(const TLstAddr& List, int I1, int I2);

    int CodeWidth() const { return FCodeWidth; }
    bool IsNumeric() const { return FIsNumeric; }
    bool TrailerSeen() const { return FTrailerSeen; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void FSetCodeWidth(int Value) { FCodeWidth = Value; }
    void FSetIsNumeric(bool Value) { FIsNumeric = Value; }
    // The caller's case rule, set before Load; a trailer naming one overrides it.
    void FSetCaseSensitive(bool Value) { FCaseSensitive = Value; }

    // The entry lines (the editor of the address books works on them).
    const std::vector<std::string>& Lines() const { return FLines; }
    std::vector<std::string>& Lines() { return FLines; }

private:
    std::vector<std::string> FLines;
    bool FUtf8 = false;
    std::string FTextFault;
    int FCodeWidth = 0;
    bool FIsNumeric = false;
    bool FTrailerSeen = false;
    bool FCaseSensitive = false;
};
