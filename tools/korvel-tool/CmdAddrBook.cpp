// korvel-tool addrbook FILE [--width N] [--numeric 0|1] [--case S|I] [--add CODE ADDRESS]...
//                      [--set CODE ADDRESS]... [--remove CODE]... [--remove-address CODE ADDRESS]...
//
// Edits an address book as the editor does: loads FILE (missing: an empty
// book), applies the given settings to every code (a code that no longer
// fits is corrected), then takes the edits in the order given: --add
// appends an entry as if typed into the last row (a code keeps the entries
// it has), --set replaces every entry of the code by the one given (a
// customer's changed address), --remove deletes every entry of the code and
// --remove-address the entries of the code with that address, as the
// editor's Delete does with their rows. Codes are compared as a lookup
// compares them (at the book's width, by its case rule), addresses without
// regard to case. It saves the book: sorted and unique with its trailer,
// written beside the file and renamed into place, or the file deleted when
// the book is left without entries. Prints the number of entries written.
// A removal that finds no entry is refused (a mistyped code would
// otherwise remove nothing without a word), with nothing written.
//
// A book without a code width (a new one) takes the width of its codes from
// the markups beside it that name it ([FILTER] ADDRBOOK, ADDRCODELEN) when
// codes are added and no --width is given: a code cut to width 0 would
// never match a job's address code. Without such a markup, or with
// markups that differ, the book is left as it was and --width is asked for.
//
// The arguments come in the terminal's character set (UTF-8 as a rule); the
// book keeps Windows-1252 bytes, as every file of the system and as the
// Addresses page writes it ("Ä" is one byte, C4). A code or address that
// has a character Windows-1252 lacks (named in the refusal), and an added
// code longer than the book's width (or, in a numeric book, with other
// characters than digits), is refused with exit status 1 and nothing
// written. So is an added e-mail address with a character beyond ASCII
// (jörg@example.com): a mail server takes addresses in ASCII alone. The
// book written keeps its group and mode, and its owner where this runs as
// root; one the service would not read as it was written (another
// account's book, now the writer's) is named with the reason, and the exit
// status is 1. A book an editor saved in UTF-8 is read as such and written back
// so; one with a character Windows-1252 lacks is refused, naming its line.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "components/addrbook/AddrBookFiles.h"
#include "components/addrbook/AddrBookModel.h"
#include "jobs/JdescConv.h"
#include "platform/KvError.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/Addresses.h"
#include "settings/AnsiUnicode.h"
#include "settings/IniKeys.h"
#include "settings/PinFile.h"
#include "settings/TextPaths.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

constexpr const char* Usage =
    "addrbook FILE [--width N] [--numeric 0|1] [--case S|I] [--add CODE ADDRESS]... [--set CODE ADDRESS]... "
    "[--remove CODE]... [--remove-address CODE ADDRESS]...";

// One change of the entries, in the order given.
struct TEntryEdit {
    enum class TKind { Add, Set, Remove, RemoveAddress } Kind;
    std::string Code, Address;
    // The edit puts an entry into the book.
    bool Adds() const { return Kind == TKind::Add || Kind == TKind::Set; }
};

struct TBookEdit {
    std::string File;
    std::optional<int> Width;
    std::optional<bool> Numeric;
    std::optional<bool> CaseSense;
    std::vector<TEntryEdit> Entries;
};

// The value after Args[I], moving I past it.
const std::string& ValueAfter(const KvToolArgs& Args, size_t& I) {
    if (++I >= Args.size())
        throw KvUsageError{Usage};
    return Args[I];
}

TBookEdit ParseEdit(const KvToolArgs& Args) {
    TBookEdit Edit;
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (Arg == "--width") {
            const auto Width = KvParseInt(ValueAfter(Args, I));
            if (!Width || *Width < 0 || *Width > static_cast<int>(AddrCodeFieldWidth))
                throw KvUsageError{"--width takes a code width from 0 to 25"};
            Edit.Width = *Width;
        } else if (Arg == "--numeric") {
            const std::string& Value = ValueAfter(Args, I);
            if (Value != "0" && Value != "1")
                throw KvUsageError{"--numeric takes 0 or 1"};
            Edit.Numeric = Value == "1";
        } else if (Arg == "--case") {
            const std::string& Value = ValueAfter(Args, I);
            if (Value != "S" && Value != "I")
                throw KvUsageError{"--case takes S or I"};
            Edit.CaseSense = Value == "S";
        } else if (Arg == "--add" || Arg == "--set" || Arg == "--remove-address") {
            // Books keep Windows-1252 bytes, as the Addresses page writes them.
            using K = TEntryEdit::TKind;
            const K Kind = Arg == "--add" ? K::Add : Arg == "--set" ? K::Set : K::RemoveAddress;
            std::string Code = KvToolAnsiArg(ValueAfter(Args, I), "The code");
            Edit.Entries.push_back(
                {Kind, std::move(Code), KvToolAnsiArg(ValueAfter(Args, I), "The address")});
        } else if (Arg == "--remove") {
            Edit.Entries.push_back(
                {TEntryEdit::TKind::Remove, KvToolAnsiArg(ValueAfter(Args, I), "The code"), {}});
        } else if (Arg.starts_with("--") || !Edit.File.empty()) {
            throw KvUsageError{Usage};
        } else {
            Edit.File = Arg;
        }
    }
    if (Edit.File.empty())
        throw KvUsageError{Usage};
    return Edit;
}

// The address-code lengths of the markups in the book's folder that name
// the book, each once.
std::set<int> MarkupCodeWidths(const std::string& BookFile) {
    namespace fs = std::filesystem;
    namespace Flt = MkuFilter;
    // Compared as texts of one form, whichever form the file's name and the
    // markup's value have.
    const std::string Book = KvTextOfFs(KvStemOf(BookFile));
    std::set<int> Widths;
    std::error_code Error;
    for (const auto& Entry : fs::directory_iterator(KvFolderOf(BookFile), Error)) {
        if (!KvSameText(Entry.path().extension().string(), ExtMarkup) || !Entry.is_regular_file(Error))
            continue;
        const TPinFile Markup(Entry.path().string());
        if (!KvSameText(KvTextOfFs(KvFsName(KvTrim(Markup.ReadString(Flt::Section, Flt::AddrBook, "")))),
                        Book) ||
            !Markup.ValueExists(Flt::Section, Flt::AddrCodeLen))
            continue;
        Widths.insert(Markup.ReadInteger(Flt::Section, Flt::AddrCodeLen, 0));
    }
    return Widths;
}

// The code width the edit leaves the book with.
int EditedWidth(const TBookEdit& Edit, const TAddrBookModel& Book) {
    if (Edit.Width)
        return *Edit.Width;
    const bool CodesAdded = std::any_of(Edit.Entries.begin(), Edit.Entries.end(), [](const TEntryEdit& E) {
        return E.Adds() && !KvTrim(E.Code).empty();
    });
    if (Book.CodeWidth() > 0 || !CodesAdded)
        return Book.CodeWidth();
    const std::set<int> Widths = MarkupCodeWidths(Edit.File);
    if (Widths.size() == 1 && *Widths.begin() > 0 && *Widths.begin() <= static_cast<int>(AddrCodeFieldWidth))
        return *Widths.begin();
    std::string Found;
    for (const int W : Widths)
        Found += (Found.empty() ? "" : ", ") + std::to_string(W);
    throw KvError(ErrGeneral,
                  "The address book has no code width, and a code cut to width 0 never matches: give "
                  "--width N, the address-code length (ADDRCODELEN) of the markups that use the book",
                  Widths.empty() ? "no markup beside the book names it with ADDRCODELEN"
                                 : "the markups that name the book give ADDRCODELEN " + Found);
}

// An added code that does not fit the book is refused, as the Addresses
// page's code column takes no more than the book's width (and digits alone
// in a numeric book): cut or cleaned, it would stand for another customer.
// So is an added mail address beyond ASCII, which no mail could go to.
void CheckAddedEntries(const TBookEdit& Edit, const TAddrBookModel& Book) {
    for (const TEntryEdit& Entry : Edit.Entries) {
        if (!Entry.Adds())
            continue;
        if (const std::string Refusal = DestMailRefusal(Entry.Address); !Refusal.empty())
            throw KvError(ErrGeneral, Refusal + "; nothing was written", Edit.File);
        const std::string_view Code = KvTrim(Entry.Code);
        if (TLstAddrExt::CheckCode(Code, Book.IsNumeric(), Book.CodeWidth()))
            continue;
        // Named as it was typed.
        throw KvError(ErrGeneral,
                      fmt::format("The code {} does not fit the book's codes ({}{} characters); nothing was "
                                  "written",
                                  KvUtf16ToUtf8(KvAnsiToUtf16(Code)),
                                  Book.IsNumeric() ? "digits, at most " : "at most ", Book.CodeWidth()),
                      Edit.File);
    }
}

// Code as the book's code field: what a lookup compares.
std::string CodeField(std::string_view Code, const TAddrBookModel& Book) {
    std::string Field(KvTrim(Code));
    TLstAddr::NormCode(Field, Book.IsNumeric(), Book.CodeWidth());
    return Field;
}

// Deletes the rows of Code (of Code and Address, when WithAddress) and
// answers how many went.
int RemoveRows(TAddrBookModel& Book, std::string_view Code, bool WithAddress, std::string_view Address) {
    const std::string Field = CodeField(Code, Book);
    int Removed = 0;
    // The last row is the empty one for the next entry.
    for (int Row = Book.RowCount() - 2; Row >= 0; --Row) {
        const TAddrBookModel::TRow& R = Book.Row(Row);
        if (KvTrim(R.Address).empty() ||
            TAddrTexts::Compare(CodeField(R.Code, Book), Field, Book.CaseSense()) != 0 ||
            (WithAddress && !KvSameText(KvTrim(R.Address), KvTrim(Address))))
            continue;
        Book.DelRow(Row);
        ++Removed;
    }
    return Removed;
}

// An entry the edit was to remove is not there.
[[noreturn]] void NothingToRemove(const TBookEdit& Edit, const TEntryEdit& Entry) {
    const std::string Code = KvUtf16ToUtf8(KvAnsiToUtf16(KvTrim(Entry.Code)));
    throw KvError(ErrGeneral,
                  Entry.Kind == TEntryEdit::TKind::Remove
                      ? fmt::format("The book has no entry of the code {}; nothing was written", Code)
                      : fmt::format("The book has no entry of the code {} with the address {}; nothing was "
                                    "written",
                                    Code, KvUtf16ToUtf8(KvAnsiToUtf16(KvTrim(Entry.Address)))),
                  Edit.File);
}

int RunAddrBook(const KvToolArgs& Args) {
    const TBookEdit Edit = ParseEdit(Args);
    TAddrBookModel Book;
    TAddrBookFiles Files(Book);
    Files.Load(Edit.File, false);
    if (!Book.List().TextFault().empty())
        throw KvError(ErrGeneral,
                      "The address book cannot be read: " + Book.List().TextFault() + "; nothing was written",
                      Edit.File);
    Book.NormGrid(EditedWidth(Edit, Book), Edit.Numeric.value_or(Book.IsNumeric()),
                  Edit.CaseSense.value_or(Book.CaseSense()));
    CheckAddedEntries(Edit, Book);
    using K = TEntryEdit::TKind;
    for (const TEntryEdit& Entry : Edit.Entries) {
        if (Entry.Kind != K::Add) {
            const bool WithAddress = Entry.Kind == K::RemoveAddress;
            if (RemoveRows(Book, Entry.Code, WithAddress, Entry.Address) == 0 && Entry.Kind != K::Set)
                NothingToRemove(Edit, Entry);
        }
        if (Entry.Adds())
            Book.AppendEntry(Entry.Code, Entry.Address);
    }
    if (!Files.Save())
        throw KvError(ErrGeneral, "The address book could not be written",
                      Files.WriteError().empty() ? Edit.File : Files.WriteError());
    std::printf("%d\n", Files.SavedCount());
    // Written by another account than the one it was of, it may be a book
    // the service does not read.
    if (const std::string Refusal =
            KvToolMarkupFileRefusal(Edit.File, "The address book " + KvStemOf(Edit.File));
        !Refusal.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "korvel-tool: the book was written, but the service does not read it: %s\n",
                     KvToolTerminalMessage(Refusal).c_str());
        return 1;
    }
    return 0;
}

const KvToolCommand AddrBook("addrbook", Usage, RunAddrBook);

} // namespace
