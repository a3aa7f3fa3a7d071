#include "settings/Addresses.h"

#include <algorithm>

#include "platform/KvAccess.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/LstAddr.h"
#include "settings/TextLines.h"

namespace {

// "\KEEP\", letters in any case. Only backslashes spell it: "/keep/" begins
// an absolute path.
bool StartsKeepFolder(std::string_view Text) {
    return Text.size() >= 6 && Text[0] == '\\' && KvSameText(Text.substr(1, 4), "KEEP") && Text[5] == '\\';
}

// "\\KEEP\", letters in any case.
bool StartsKeepShare(std::string_view Text) {
    return Text.size() >= 7 && Text[0] == '\\' && StartsKeepFolder(Text.substr(1));
}

bool IsDriveLetter(char C) {
    const unsigned char Up = KvUpperChar(static_cast<unsigned char>(C));
    return Up >= 'A' && Up <= 'Z';
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

} // namespace

size_t DestKeepPrefixLength(std::string_view Text, bool UncKeepIsPath) {
    if (KvStartsText(Text, DestKeepPrefix))
        return DestKeepPrefix.size();
    if (StartsKeepFolder(Text))
        return DestKeepFolder.size();
    if (StartsKeepShare(Text) && !UncKeepIsPath)
        return DestKeepShare.size();
    return 0;
}

TAddresses::TAddresses(std::string_view DefaultList, std::string_view ListFolder, bool CaseSensitiveLists,
                       bool UncKeepIsPath, bool DollarSeparates)
    : FDefaultList(DefaultList), FListFolder(ListFolder), FCaseSensitiveLists(CaseSensitiveLists),
      FUncKeepIsPath(UncKeepIsPath), FDollarSeparates(DollarSeparates) {}

std::string TAddresses::Classify(std::string_view Text, int& Kind) const {
    if (Text.empty() || KvStartsText(Text, DestNullPrefix) || Text == DestNoneText || Text == DestAnyText) {
        Kind = DEST_NONE;
        return std::string(DestNoneText);
    }
    if (KvStartsText(Text, DestListPrefix)) {
        Kind = DEST_LIST;
        return std::string(Text);
    }
    if (KvStartsText(Text, DestSetPrefix)) {
        Kind = DEST_SET;
        return std::string(Text);
    }
    if (KvStartsText(Text, DestMergePrefix)) {
        Kind = DEST_MERGE;
        return std::string(Text);
    }
    if (Text.substr(0, DestPrintShort.size()) == DestPrintShort) {
        Kind = DEST_PRINT;
        return std::string(Text);
    }
    if (KvStartsText(Text, DestPrintPrefix)) {
        Kind = DEST_PRINT;
        return std::string(DestPrintShort) + std::string(Text.substr(DestPrintPrefix.size()));
    }
    if (KvStartsText(Text, DestKeepPrefix)) {
        Kind = DEST_KEEP;
        return std::string(Text);
    }
    if (const size_t Prefix = DestKeepPrefixLength(Text, FUncKeepIsPath); Prefix > 0) {
        Kind = DEST_KEEP;
        return std::string(DestKeepPrefix) + std::string(Text.substr(Prefix));
    }
    if ((Text.size() >= 2 && Text[1] == ':' && IsDriveLetter(Text[0])) || KvIsSeparator(Text[0])) {
        Kind = DEST_FILE;
        return std::string(Text);
    }
    Kind = DEST_MAIL;
    return std::string(Text);
}

void TAddresses::ClearSorted() { FItems.clear(); }

void TAddresses::AddItem(std::string_view Text, int Kind) {
    const bool Cs = FCaseSensitive;
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Text,
                               [Cs](const TAddrItem& Item, std::string_view Value) {
                                   return TAddrTexts::Compare(Item.Text, Value, Cs) < 0;
                               });
    if (It != FItems.end() && TAddrTexts::Compare(It->Text, Text, Cs) == 0)
        return;
    FItems.insert(It, TAddrItem{std::string(Text), Kind});
}

void TAddresses::SortItems() {
    const bool Cs = FCaseSensitive;
    std::stable_sort(FItems.begin(), FItems.end(), [Cs](const TAddrItem& A, const TAddrItem& B) {
        return TAddrTexts::Compare(A.Text, B.Text, Cs) < 0;
    });
}

void TAddresses::SetDestination(std::string_view Text) {
    const std::string_view Trimmed = KvTrim(Text);
    if (Trimmed.empty())
        return;
    int Kind = DEST_NONE;
    Classify(Trimmed, Kind);
    if (Kind == DEST_LIST) {
        ParseListRef(Trimmed, FListName, FListKey);
        LoadList(FListName, FListKey);
        return;
    }
    ClearSorted();
    if (Kind == DEST_MAIL) {
        SplitMail(Text);
        return;
    }
    AddItem(Trimmed, DEST_NONE);
    Reclassify();
}

void TAddresses::ParseListRef(std::string_view Text, std::string& BookName, std::string& Key) const {
    Key.clear();
    const std::string_view Rest =
        Text.size() > DestListPrefix.size() ? Text.substr(DestListPrefix.size()) : std::string_view();
    std::string_view Book = Rest;
    if (const size_t Colon = Rest.find(':'); Colon != std::string_view::npos) {
        // A colon at the end asks for the entries without a code.
        Key =
            Colon + 1 == Rest.size() ? std::string(" ") : std::string(Rest.substr(Colon + 1, DestMaxListKey));
        Book = Rest.substr(0, Colon);
    }
    Book = KvTrim(Book);
    BookName = Book.empty() ? FDefaultList : std::string(Book);
}

void TAddresses::LoadList(std::string_view BookName, std::string_view Key) {
    ClearSorted();
    if (BookName != DestNoBook) {
        LookupList(KvTrim(BookName).empty() ? std::string_view(FDefaultList) : BookName, Key);
    } else if (!KvTrim(Key).empty()) {
        // With no book the key itself is the destination, taken whole.
        AddItem(Key, DEST_NONE);
    }
    Reclassify();
}

std::string TAddresses::BookPath(std::string_view BookName) const {
    return AddrBookPath(FListFolder, BookName);
}

void TAddresses::LookupList(std::string_view BookName, std::string_view Key) {
    if (!KvIsBareName(BookName))
        return;
    // A book chooses where documents go: one that an account outside the
    // installation could change fails the lookup, and with it the job.
    // What is read is the book judged, whatever is put in its place
    // meanwhile. The books lie in the Markup/ of the base folder whose
    // service judges them.
    const std::string Path = BookPath(BookName);
    const std::string What = "The address book " + std::string(BookName);
    const KvTrustedAccounts Accounts =
        KvTrustedAccounts::OfService(KvFolderOf(KvWithoutFinalSeparator(FListFolder)));
    const KvTrustedFile File(Path, Accounts);
    if (!File.Trust())
        throw KvUntrustedFile(KvUntrustedText(What, Path, File.Trust()), Path);
    // A book that is there but closed to the service fails the lookup as
    // well, saying how it is opened: its codes would all seem missing.
    std::optional<std::string> Bytes;
    try {
        Bytes = File.Read();
    } catch (const KvError& Unreadable) {
        throw KvError(ErrGeneral, KvUnreadableText(What, Path, Unreadable.Errno(), Accounts), Path,
                      Unreadable.Errno());
    }
    if (!Bytes)
        return;
    TLstAddr Book;
    Book.FSetCaseSensitive(FCaseSensitiveLists);
    const int Entries = Book.Load(*Bytes);
    // A book saved in UTF-8 with a character the engine cannot keep would
    // answer "?" in its place: the lookup fails, naming the line.
    if (!Book.TextFault().empty())
        throw KvError(ErrGeneral,
                      "The address book " + std::string(BookName) + " cannot be read: " + Book.TextFault(),
                      Path);
    if (Entries < 1)
        return;
    TAddrTexts Found;
    if (!Key.empty() && Book.CodeWidth() > 0)
        Book.GetAddress(Key, Found);
    else if (Key.empty())
        Book.GetAddressList(Found);
    else
        return;
    // The lookup's answer replaces the list and brings the book's case rule.
    FItems.clear();
    FCaseSensitive = Found.CaseSensitive();
    for (const std::string& Address : Found.Items())
        FItems.push_back(TAddrItem{Address, DEST_NONE});
}

void TAddresses::SplitMail(std::string_view Text) {
    auto AddPart = [this](std::string_view Part) {
        Part = KvTrim(Part);
        int Kind = DEST_NONE;
        Classify(Part, Kind);
        if (!Part.empty() && Kind == DEST_MAIL)
            AddItem(Part, DEST_MAIL);
    };
    const std::string_view Separators = FDollarSeparates ? std::string_view(";$") : std::string_view(";");
    size_t Start = 0;
    for (size_t Sep = Text.find_first_of(Separators); Sep != std::string_view::npos;
         Sep = Text.find_first_of(Separators, Start)) {
        AddPart(Text.substr(Start, Sep - Start));
        Start = Sep + 1;
    }
    AddPart(Text.substr(std::min(Start, Text.size())));
}

void TAddresses::Reclassify() {
    for (TAddrItem& Item : FItems)
        Item.Text = Classify(Item.Text, Item.Kind);
    SortItems();
}

int TAddresses::LastOfKind(int Kind) const {
    for (int I = Count() - 1; I >= 0; --I)
        if (FItems[I].Kind == Kind)
            return I;
    return -1;
}

int TAddresses::IndexOfNone() const { return LastOfKind(DEST_NONE); }

int TAddresses::IndexOfMail() const {
    const int I = LastOfKind(DEST_MAIL);
    return I >= 0 ? I : IndexOfNone();
}

int TAddresses::IndexOfFile() const {
    for (int I = Count() - 1; I >= 0; --I) {
        const int Kind = FItems[I].Kind;
        if (Kind == DEST_FILE || Kind == DEST_KEEP || Kind == DEST_MERGE || Kind == DEST_SET)
            return I;
    }
    return IndexOfNone();
}

int TAddresses::IndexOfPrint() const { return LastOfKind(DEST_PRINT); }

int TAddresses::GetMail(std::string& Text, int Default) const {
    std::vector<std::string> Mail;
    for (const TAddrItem& Item : FItems)
        if (Item.Kind == DEST_MAIL)
            Mail.push_back(Item.Text);
    std::string Joined = KvJoinLines(Mail);
    if (!Joined.empty()) {
        Text = std::move(Joined);
        return DEST_MAIL;
    }
    if (IndexOfNone() >= 0) {
        Text.clear();
        return DEST_NONE;
    }
    return Default;
}

int TAddresses::GetFile(std::string& Path, int Default) const {
    const int I = IndexOfFile();
    if (I < 0)
        return Default;
    const TAddrItem& Item = FItems[I];
    Path = Item.Kind == DEST_NONE ? std::string() : Item.Text;
    return Item.Kind;
}

int TAddresses::GetPrint(std::string& Printer, int DefaultCopies) const {
    const int I = IndexOfPrint();
    if (I < 0)
        return DefaultCopies;
    int Copies = DefaultCopies > 0 ? DefaultCopies : 1;
    // "-p", then at most two digits of copies, then the printer name.
    std::string Rest = FItems[I].Text.substr(std::min(DestPrintShort.size(), FItems[I].Text.size())) + ' ';
    if (IsDigit(Rest[0])) {
        Copies = Rest[0] - '0';
        Rest[0] = ' ';
        if (Rest.size() > 1 && IsDigit(Rest[1])) {
            Copies = Copies * 10 + (Rest[1] - '0');
            Rest[1] = ' ';
        }
    }
    if (const std::string_view Name = KvTrim(Rest); !Name.empty())
        Printer = std::string(Name);
    return Copies;
}

std::string MailAddressRefusal(std::string_view Address) {
    std::u32string Beyond;
    for (const char32_t C : KvHostTextToUtf32(Address))
        if (C >= 0x80 && Beyond.find(C) == std::u32string::npos)
            Beyond += C;
    if (Beyond.empty())
        return {};
    return "A mail address is sent in ASCII alone: the address " + KvHostTextToUtf8(Address) + " holds " +
           KvNameChars(Beyond);
}

std::string DestMailRefusal(std::string_view Destination) {
    const std::string_view Text = KvTrim(Destination);
    int Kind = DEST_NONE;
    TAddresses({}, {}, false, false, false).Classify(Text, Kind);
    return Kind == DEST_MAIL ? MailAddressRefusal(Text) : std::string();
}
