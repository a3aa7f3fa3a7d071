#pragma once
// Address books: the editing side.
//
// TLstAddrExt is the book an editor works on: it adds entries, shows each
// entry as code and address, checks and cleans codes against a book's
// settings, sorts by address and writes the book in the form that
// TLstAddr reads (entry lines sorted and unique, then the trailer, every
// line ending CR LF). The editor owns one list per book it shows; plain
// C++, any one thread. Codes that do not fit are never refused here:
// CheckCode says so and CleanCode makes them fit.

#include <iosfwd>
#include <string>
#include <string_view>

#include "settings/LstAddr.h"

class TLstAddrExt : public TLstAddr {
public:
    // Appends the entry, its code normalised to the book's settings; an
    // address of blanks only adds nothing.
    void AddEntry(std::string_view Code, std::string_view Address);
    // The code and address of entry Index as shown: a numeric code with one
    // leading blank in a column CodeWidth + 1 wide, any other code as the
    // whole 25-character field. Both empty for an index out of range.
    void GetEntry(int Index, std::string& Code, std::string& Address) const;
    // Writes the book; false when the stream failed. Count: the entry lines.
    bool Save(std::ostream& Stream, int& Count);
    void SortByAddress();
    // The trailer line for the current settings (lowers a width above 25).
    std::string TrailerLine();

    // Code fits a book of these settings.
    static bool CheckCode(std::string_view Code, bool Numeric, int Width);
    // Makes Code fit: digits only without leading zeros for numeric books,
    // then the 25-character code field.
    static void CleanCode(std::string& Code, bool Numeric, int Width);
    // A code field as GetEntry shows it.
    static std::string ShownCode(std::string_view Field, bool Numeric, int Width);

    int Count() const { return static_cast<int>(Lines().size()); }
    void Clear() { Lines().clear(); }
};
