#pragma once
// Destinations: where a job's output goes.
//
// A destination text names e-mail addresses, a file path, an archive keep
// folder ("*KEEP*"), a printer ("*PRINT*" or "-p"), a set or merge
// destination, an address-book lookup ("*LIST*book:key") or no output
// ("*NULL*", "-n"). TAddresses turns one such text into its resolved items,
// each a cleaned text with its kind (DEST_*), and answers which mail, file
// and print destinations it holds. "*LIST*" texts are resolved through the
// address books Markup/<book>.mka (TLstAddr).
//
// One object per destination source, filled once, used by one thread. The
// items are kept sorted without duplicates by byte order (upper-cased unless
// an address book made the list case-sensitive), never by the locale. A
// missing book adds nothing, an unknown text is taken as an e-mail address;
// only a book that is there but may not or cannot be read fails (LoadList).
// A book name that is not a bare file name (a path, "..", NUL) resolves to
// nothing, so a destination text cannot reach outside the address-book
// folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Destination kinds, stored in job control files ([SENT] ADDRESSTYPE).
inline constexpr int DEST_NONE = 0;
inline constexpr int DEST_KEEP = 100;
inline constexpr int DEST_FILE = 101;
inline constexpr int DEST_SET = 102;
inline constexpr int DEST_MERGE = 103;
inline constexpr int DEST_MAIL = 110;
inline constexpr int DEST_LIST = 111;
inline constexpr int DEST_PRINT = 115;
// The kinds that store the outputs in a folder (keep, file, set, merge).
inline constexpr bool IsStoreKind(int Kind) { return Kind >= DEST_KEEP && Kind <= DEST_MERGE; }

// Prefixes and fixed texts of the destination grammar.
inline constexpr std::string_view DestNullPrefix = "*NULL*";
inline constexpr std::string_view DestNoneText = "-n";
inline constexpr std::string_view DestAnyText = "*";
inline constexpr std::string_view DestListPrefix = "*LIST*";
inline constexpr std::string_view DestSetPrefix = "*SET*";
inline constexpr std::string_view DestMergePrefix = "*MERGE*";
inline constexpr std::string_view DestPrintShort = "-p";
inline constexpr std::string_view DestPrintPrefix = "*PRINT*";
inline constexpr std::string_view DestKeepPrefix = "*KEEP*";
inline constexpr std::string_view DestKeepFolder = "\\KEEP\\";
inline constexpr std::string_view DestKeepShare = "\\\\KEEP\\";
inline constexpr std::string_view DestNoBook = "*NONE*";

inline constexpr size_t DestMaxListKey = 99;

// The length of a keep-folder spelling at the start of Text: "*KEEP*" or
// "\KEEP\" (6) or, unless UncKeepIsPath, "\\KEEP\" (7), letters in any case;
// 0 without one. Only backslashes spell the folder forms, so an absolute path
// such as "/keep/a" stays a path.
size_t DestKeepPrefixLength(std::string_view Text, bool UncKeepIsPath);

// Why Address cannot be mailed to: a mail address goes to the server in
// ASCII alone, and Address (Windows-1252, or UTF-8 as a sender wrote it)
// holds a character beyond it, named as a user sees it and by number
// (UTF-8). Empty for an address of ASCII.
std::string MailAddressRefusal(std::string_view Address);
// The same for a destination text that is an e-mail address (an address
// book's entry, a mail destination typed); empty for a file path, a
// printer or any other kind, which may hold such characters.
std::string DestMailRefusal(std::string_view Destination);

struct TAddrItem {
    std::string Text; // the cleaned destination text
    int Kind = DEST_NONE;
};

class TAddresses {
public:
    // DefaultList: book of a "*LIST*" text that names none (the job's markup).
    // ListFolder: folder of the address books. CaseSensitiveLists: case rule
    // of a book without its own. UncKeepIsPath: "\\KEEP\..." is a network
    // path, not a keep folder. DollarSeparates: "$" separates mail addresses.
    TAddresses(std::string_view DefaultList, std::string_view ListFolder, bool CaseSensitiveLists,
               bool UncKeepIsPath, bool DollarSeparates);

    // Replaces the content by the resolution of one destination text (an
    // empty text leaves the content as it is).
    void SetDestination(std::string_view Text);
    // Replaces the content by the addresses of Key in the book BookName.
    // Throws KvUntrustedFile for a book an account outside the installation
    // could change (KvTrustedFiles.h), and KvError for one that is there but
    // that the service cannot read (KvUnreadableText) or one saved in UTF-8
    // with a character Windows-1252 lacks (TLstAddr::TextFault).
    void LoadList(std::string_view BookName, std::string_view Key);
    // Kind and cleaned form of one destination text (not trimmed here).
    std::string Classify(std::string_view Text, int& Kind) const;
    // Adds the e-mail addresses of a text of several addresses.
    void SplitMail(std::string_view Text);
    // Adds the addresses of Key (every address when Key is empty) of a book.
    void LookupList(std::string_view BookName, std::string_view Key);
    // Classifies every item again.
    void Reclassify();
    // Splits "*LIST*book:key".
    void ParseListRef(std::string_view Text, std::string& BookName, std::string& Key) const;

    // The last item of the kinds asked for, or -1.
    int IndexOfMail() const;
    int IndexOfFile() const;
    int IndexOfPrint() const;
    int IndexOfNone() const;
    bool HasMail() const { return IndexOfMail() >= 0; }
    bool HasFile() const { return IndexOfFile() >= 0; }
    bool HasPrint() const { return IndexOfPrint() >= 0; }

    // The mail addresses joined by CR LF (DEST_MAIL), empty for a none item
    // (DEST_NONE), or Default with Text unchanged.
    int GetMail(std::string& Text, int Default) const;
    // The kind of the file item and its text (empty for DEST_NONE), or
    // Default with Path unchanged.
    int GetFile(std::string& Path, int Default) const;
    // The copies of the print item, and its printer when named; DefaultCopies
    // with Printer unchanged when there is no print item.
    int GetPrint(std::string& Printer, int DefaultCopies) const;

    const std::vector<TAddrItem>& Items() const { return FItems; }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool CaseSensitive() const { return FCaseSensitive; }
    const std::string& DefaultList() const { return FDefaultList; }
    const std::string& ListFolder() const { return FListFolder; }
    bool CaseSensitiveLists() const { return FCaseSensitiveLists; }
    bool UncKeepIsPath() const { return FUncKeepIsPath; }
    bool DollarSeparates() const { return FDollarSeparates; }
    const std::string& ListName() const { return FListName; }
    const std::string& ListKey() const { return FListKey; }

private:
    void ClearSorted();
    void AddItem(std::string_view Text, int Kind);
    void SortItems();
    int LastOfKind(int Kind) const;
    std::string BookPath(std::string_view BookName) const;

    std::vector<TAddrItem> FItems;
    bool FCaseSensitive = false;
    std::string FDefaultList;
    std::string FListFolder;
    bool FCaseSensitiveLists;
    bool FUncKeepIsPath;
    bool FDollarSeparates;
    std::string FListName;
    std::string FListKey;
};
