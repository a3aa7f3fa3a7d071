// Where a converted job goes: its destination texts (settings, markup,
// user-data tags, script) and an address-book code found on its pages turned
// into one main destination, one notification destination, the printer and
// copy count, the hold switch and whether the outputs go with the
// notification mail.

#include "jobs/JdescConv.h"

#include <optional>

#include <fmt/format.h>

#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/LstAddr.h"

namespace {

// The name of the set that collects the parts of one code of a burst job.
constexpr std::string_view BurstSetMark = "~";

// The warning of a lookup that found no entry: what was missing (the book,
// the code, or the code in the book) and Outcome, what followed for the job.
std::string LookupFailedText(std::string_view MarkupFolder, std::string_view Markup,
                             std::string_view AddrBook, std::string_view Code, std::string_view Outcome) {
    const std::string Book(KvTrim(AddrBook).empty() ? KvTrim(Markup) : KvTrim(AddrBook));
    const std::string Path = AddrBookPath(MarkupFolder, Book);
    std::string Missing;
    if (Book != DestNoBook && !KvFileExists(Path))
        Missing = fmt::format("address book {} not found (no file {})", Book, Path);
    else if (KvTrim(Code).empty())
        Missing = fmt::format("no address code found for address book {}", Book);
    else
        Missing = fmt::format("address code {} not in address book {}", KvTrim(Code), Book);
    return fmt::format("{}{}: {}.", KvUpper(Missing.substr(0, 1)), Missing.substr(1), Outcome);
}

} // namespace

void TJdescConv::WriteAddressCode(std::string_view AddrBookName, int32_t HoldNoAddrAction,
                                  std::string_view AddressCode, std::string_view BurstText, bool InBurst) {
    TPinFile File = JobControlFile(ConPath);
    File.WriteInteger(SecWork, KeyDebug, DebugAddressCode);
    Code = AddressCode;
    Brst = BurstText;
    if (InBurst) {
        // A single group is always the last of its code.
        File.WriteString(SecBurst, KeyAddrBook, AddrBookName);
        File.WriteInteger(SecBurst, KeyHoldNoAddr, HoldNoAddrAction);
        File.WriteBool(SecBurst, KeyAddrCodSet, true);
        File.WriteString(SecBurst, KeyCode, Code);
        File.WriteString(SecBurst, KeyBrst, Brst);
        File.WriteBool(SecBurst, KeyMailPerCode, false);
        File.WriteBool(SecBurst, KeyEndCode, true);
    } else {
        File.WriteString(SecWork, KeyAddrBook, AddrBookName);
        File.WriteInteger(SecWork, KeyHoldNoAddr, HoldNoAddrAction);
        File.WriteBool(SecWork, KeyAddrCodSet, true);
        File.WriteString(SecWork, KeyCode, Code);
    }
    UpdateControlFile(File, InterimSync());
}

void TJdescConv::ResolveDestinations(bool WasBurstNow) {
    HeldForCode = false;
    // A job split with SkipAfterBurst, and a macro job, deliver nothing.
    if ((WasBurstNow && SkipAfterBurst) || MacroNumber > 0)
        return;

    DefaultAddress = ExpandTags(DefaultAddress, nullptr, true);
    NotifyAddress = ExpandTags(NotifyAddress, nullptr, true);
    Mail.From = ExpandTags(Mail.From, nullptr, true);
    ExtraAddress = ExpandTags(ExtraAddress, nullptr, true);

    TPinFile File = ReadControlFile();
    const std::string Before = File.Text();
    ReadBurstSection(File);

    const auto NewList = [this] {
        return TAddresses(Markup, MarkupFolder, CaseSensitive, UncKeep, DollarSeparates);
    };
    std::optional<TAddresses> D, N, B, P;
    if (!DefaultAddress.empty()) {
        D.emplace(NewList());
        D->SetDestination(DefaultAddress);
    }
    if (!NotifyAddress.empty()) {
        N.emplace(NewList());
        N->SetDestination(NotifyAddress);
    }
    // A book is looked up where the job asked for it: a book named, an
    // address code found or given, an address locator in its markup. A part
    // cut by its burst text alone carries a blank code and asks no book.
    const bool LookupAsked =
        !KvTrim(AddrBook).empty() || !KvTrim(Code).empty() || !AddressLocator.Pattern.empty();
    if (LookupAsked) {
        B.emplace(NewList());
        B->LoadList(AddrBook, Code);
    }
    if (const std::string Lookup = ExpandTags(PrintLookup, nullptr, true); !Lookup.empty()) {
        P.emplace(NewList());
        P->LoadList(PrintBook, Lookup);
    }

    // Mail: the last of D, N, B with e-mail addresses wins.
    std::string MailText;
    int MailKind = DEST_NONE;
    if (D)
        MailKind = D->GetMail(MailText, MailKind);
    if (N && N->HasMail())
        MailKind = N->GetMail(MailText, MailKind);
    if (B && B->HasMail())
        MailKind = B->GetMail(MailText, MailKind);

    // File (keep, file, set, merge); remember whether it came from the
    // notification text.
    std::string FileText;
    int FileKind = DEST_NONE;
    bool FileFromNotify = false;
    if (D)
        FileKind = D->GetFile(FileText, FileKind);
    if (N && N->HasFile()) {
        FileKind = N->GetFile(FileText, FileKind);
        FileFromNotify = FileKind != DEST_NONE;
    }
    if (B && B->HasFile()) {
        FileKind = B->GetFile(FileText, FileKind);
        FileFromNotify = false;
    }

    // Printing.
    const std::string DefaultPrinter = PrinterName;
    const int32_t DefaultCopies = PrintCopies;
    if (D)
        PrintCopies = D->GetPrint(PrinterName, DefaultCopies);
    if (N)
        PrintCopies = N->GetPrint(PrinterName, DefaultCopies);
    // A printer lookup decides the copies only where there is one: a job
    // without a lookup keeps the copies its destinations gave it.
    if (P) {
        if (P->HasPrint()) {
            PrinterName = DefaultPrinter;
            PrintCopies = P->GetPrint(PrinterName, DefaultCopies);
        } else {
            PrintCopies = PrintNoAddr ? std::max<int32_t>(DefaultCopies, 1) : 0;
        }
    }
    if (B && B->HasPrint()) {
        PrinterName = DefaultPrinter;
        PrintCopies = B->GetPrint(PrinterName, DefaultCopies);
    }

    // Main and notification destinations.
    DefaultAddress.clear();
    NotifyAddress.clear();
    AddressType = DEST_NONE;
    AddrSubType = DEST_NONE;
    const bool HasMailText = !MailText.empty() && MailKind != DEST_NONE;
    if (!FileText.empty() && FileKind != DEST_NONE) {
        DefaultAddress = FileText;
        AddressType = FileKind;
        if (HasMailText) {
            NotifyAddress = MailText;
            AddrSubType = MailKind;
        } else {
            Mail.AlsoAttach = false;
        }
    } else if (HasMailText) {
        DefaultAddress = MailText;
        AddressType = MailKind;
    }

    // A code that is not in the book.
    if (B && B->Count() == 0) {
        std::string Outcome;
        if (HoldNoAddr == 1) {
            // Held, also when there is no destination to fall back on. The
            // hold stops mail only: a job kept or filed is stored as ever,
            // and the warning says what waits in Queue/Hold, if anything.
            Mail.Hold = true;
            HeldForCode = true;
            if (IsStoreKind(AddressType))
                Outcome = AddrSubType == DEST_MAIL
                              ? "the job goes to its default destinations and its notification mail is held"
                              : "the job goes to its default destinations; it has no mail to hold";
            else
                Outcome = "the job is held";
        } else if (HoldNoAddr > 1) {
            AddressType = DEST_NONE;
            AddrSubType = DEST_NONE;
            PrinterName = DefaultPrinter;
            PrintCopies = HoldNoAddr - 1;
            Outcome = fmt::format("the job is printed ({} {}) and not delivered", PrintCopies,
                                  PrintCopies == 1 ? "copy" : "copies");
        } else {
            Outcome = AddressType == DEST_NONE && AddrSubType == DEST_NONE
                          ? "the job has no destination and is not delivered"
                          : "the job goes to its default destinations";
        }
        File.WriteString(SecWork, KeyDestDeft, LinesToSemicolonText(MailText));
        AddWarning(WarnCodeNotInBook, LookupFailedText(MarkupFolder, Markup, AddrBook, Code, Outcome));
    }

    // List references in the destination texts stand for a book lookup.
    if (!B) {
        int Total = 0;
        for (const auto* List : {&D, &N}) {
            if (!*List || (*List)->ListName().empty())
                continue;
            AddrBook = (*List)->ListName();
            Code = (*List)->ListKey();
            Total += (*List)->Count();
        }
        if (!AddrBook.empty()) {
            File.WriteString(SecWork, KeyAddrBook, AddrBook);
            File.WriteString(SecWork, KeyCode, Code);
            if (Total == 0) {
                File.WriteString(SecWork, KeyDestDeft, LinesToSemicolonText(MailText));
                AddWarning(WarnCodeNotInBook,
                           LookupFailedText(MarkupFolder, Markup, AddrBook, Code,
                                            AddressType == DEST_NONE && AddrSubType == DEST_NONE
                                                ? "the job has no destination and is not delivered"
                                                : "the job goes to its other destinations"));
            }
        }
    }

    // Extra addresses go with every mail destination.
    if ((AddressType == DEST_MAIL || AddrSubType == DEST_MAIL) && !ExtraAddress.empty()) {
        TAddresses E = NewList();
        E.SetDestination(ExtraAddress);
        std::string Extra;
        if (E.HasMail())
            E.GetMail(Extra, DEST_NONE);
        if (!Extra.empty()) {
            if (AddressType == DEST_MAIL)
                DefaultAddress += "\r\n" + Extra;
            if (AddrSubType == DEST_MAIL)
                NotifyAddress += "\r\n" + Extra;
        }
    }

    // A keep destination from the notification text takes the outputs along
    // in its notification mail.
    if (NewNotify && FileFromNotify && AddressType != DEST_NONE && AddrSubType == DEST_MAIL)
        Mail.AlsoAttach = true;

    // One mail per code: the parts of a code are collected in a set, and the
    // last part of the code mails it.
    if (IsBurstPart && AddressType == DEST_MAIL && MailPerCode) {
        const std::string SetName = fmt::format("{}{}{}_{}", DestSetPrefix, BurstSetMark, FromJob, Sequence);
        if (EndCode) {
            NotifyAddress = DefaultAddress;
            AddrSubType = DEST_MAIL;
            Mail.AlsoAttach = true;
        } else {
            NotifyAddress.clear();
            AddrSubType = DEST_NONE;
        }
        DefaultAddress = SetName;
        AddressType = DEST_SET;
    }

    // Most jobs leave the control file as it was: no write then.
    if (File.Text() != Before)
        UpdateControlFile(File, InterimSync());
}
