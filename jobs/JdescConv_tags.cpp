// The user-data tags of [LPD]: the host's own word on a single job, laid
// over the settings and over the markup.

#include "jobs/JdescConv.h"

#include <algorithm>

#include <fmt/format.h>

#include "jobs/JobControl.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"
#include "platform/KvPath.h"

namespace {

// The form of EET: up to five switches, "1" on, anything else off.
constexpr size_t EetSwitches = 5;

struct TTagReader {
    const TPinFile& File;
    TJdescConv& Job;

    bool Has(std::string_view Key) const { return File.ValueExists(SecLpd, Key); }
    std::string Value(std::string_view Key) const { return File.ReadString(SecLpd, Key, ""); }

    // A tag that reads as the whole number 1 switches on; any other value off.
    void Flag(std::string_view Key, bool& Field) const {
        if (Has(Key))
            Field = KvParseInt(Value(Key)).value_or(0) == 1;
    }
    void Text(std::string_view Key, std::string& Field) const {
        if (Has(Key))
            Field = Value(Key);
    }
    // "*" keeps what the settings or the markup gave.
    void TextStarKeeps(std::string_view Key, std::string& Field) const {
        if (Has(Key) && Value(Key) != "*")
            Field = Value(Key);
    }
    void Number(std::string_view Key, int32_t Fallback, int32_t& Field) const {
        if (Has(Key))
            Field = KvParseInt(Value(Key)).value_or(Fallback);
    }
    // Passwords are stored scrambled; an empty stored value counts as absent
    // and one that does not unscramble fails the job.
    void Scrambled(std::string_view Key, std::string& Field) {
        Field = Job.ReadSecret(File, SecLpd, Key, Field);
    }
};

} // namespace

bool TJdescConv::HostMayChooseStore(int32_t Store) const {
    for (const std::string& Item : ParseCommaList(HostSignStores))
        if (KvParseInt(KvTrim(Item)) == Store)
            return true;
    return false;
}

std::string TJdescConv::SignStoreRefusalText() const {
    const std::string Outcome = Sign.Store > 0 ? fmt::format("signing with store {}", Sign.Store)
                                               : std::string("the document is not signed");
    const auto Wanted = KvParseInt(RefusedSignValue);
    if (!Wanted || *Wanted < 0)
        return fmt::format("Warning: EEC={} refused: not a certificate store number; {}.", RefusedSignValue,
                           Outcome);
    if (*Wanted == 0)
        return fmt::format(
            "Warning: EEC=0 refused: the host may not switch off the signature this queue asks "
            "for; {}.",
            Outcome);
    return fmt::format("Warning: EEC={} refused: the host may not choose certificate store {} for this "
                       "queue ([SIGN] HOSTSTORES of the settings or the markup); {}.",
                       *Wanted, *Wanted, Outcome);
}

std::string TJdescConv::UnknownTagsText(const TPinFile& File) {
    // The receipt writes each tag of the host under its name, long names
    // under their short ones; its own keys of [LPD] start with other letters
    // but ENDLPDSECTION.
    std::string Unknown;
    size_t Count = 0;
    for (const std::string& Key : File.ReadSection(SecLpd)) {
        if (Key.empty() || (Key[0] != 'E' && Key[0] != 'e') || KvSameText(Key, KeyEndLpdSection))
            continue;
        if (std::any_of(std::begin(UserDataTags), std::end(UserDataTags),
                        [&](std::string_view Tag) { return KvSameText(Key, Tag); }))
            continue;
        Unknown += (Unknown.empty() ? "" : ", ") + KvUpper(Key);
        ++Count;
    }
    if (Count == 0)
        return {};
    return fmt::format("Warning: unknown tag{} {}: kept in the job's [LPD] section, and no step acts on {}.",
                       Count > 1 ? "s" : "", Unknown, Count > 1 ? "them" : "it");
}

void TJdescConv::ApplyUserDataTags(const TPinFile& File) {
    ReadLpdSection(File);
    TTagReader T{File, *this};

    T.Flag(KeyEca, CreateAsc);
    T.Flag(KeyEcp, CreatePdf);
    T.Flag(KeyEcr, CreateRtf);
    if (T.Has(KeyEcx)) {
        const std::string V = T.Value(KeyEcx);
        if (V.empty()) {
            CreateExl = false;
            ExcelTemplate.clear();
        } else if (const auto N = KvParseInt(V)) {
            CreateExl = *N == 1;
            if (!CreateExl)
                ExcelTemplate.clear();
        } else if (!KvIsBareName(V)) {
            // A host name that would leave the markup folder is a missing
            // template: marked, and no spreadsheet.
            CreateExl = false;
            ExcelTemplate = std::string(MissingTemplateMark) + V;
        } else {
            CreateExl = true;
            ExcelTemplate = V;
        }
    }
    if (T.Has(KeyEcz)) {
        std::string V = T.Value(KeyEcz);
        if (V.size() > 1)
            V = UnscrambleSecret(V, KeyEcz);
        if (V.empty()) {
            CreateZip = false;
            ZipPassword.clear();
        } else if (const auto N = KvParseInt(V)) {
            CreateZip = *N == 1;
            // A tag's switch takes no password, also where the settings or
            // the markup give one.
            ZipPasswordDropped = ZipPasswordDropped || (CreateZip && !ZipPassword.empty());
            ZipPassword.clear();
        } else {
            CreateZip = true;
            ZipPassword = V;
        }
    }
    T.Number(KeyEdc, 0, Compress);
    T.Text(KeyEdk, DocKeywords);
    T.Text(KeyEdm, Markup);
    T.Text(KeyEdn, DocName);
    T.Text(KeyEds, DocSubject);
    T.Text(KeyEdt, DocTitle);
    T.Scrambled(KeyEem, Encrypt.Master);
    T.Scrambled(KeyEeu, Encrypt.User);
    if (T.Has(KeyEet)) {
        const std::string V = T.Value(KeyEet);
        bool* Switches[EetSwitches] = {&Encrypt.AllowPrint, &Encrypt.AllowChange, &Encrypt.AllowCopy,
                                       &Encrypt.AllowFields, &Encrypt.Bit128};
        for (size_t I = 0; I < std::min(V.size(), EetSwitches); ++I)
            *Switches[I] = V[I] == '1';
    }
    // A host chooses among the stores its queue may sign with, or with 0
    // asks for no signature where neither the settings nor the markup ask
    // for one. It never switches off a signature they ask for, and a value
    // that is no store number changes nothing: either keeps what the markup
    // or the settings gave, and the job's log says so.
    SignTagRefused = false;
    RefusedSignValue.clear();
    if (T.Has(KeyEec)) {
        const std::string V = T.Value(KeyEec);
        const auto Wanted = KvParseInt(V);
        if (Wanted && (*Wanted == Sign.Store || (*Wanted > 0 && HostMayChooseStore(*Wanted))))
            Sign.Store = *Wanted;
        else {
            SignTagRefused = true;
            RefusedSignValue = V;
        }
    }
    T.TextStarKeeps(KeyEma, DefaultAddress);
    T.Flag(KeyEmb, Mail.Bcc);
    T.TextStarKeeps(KeyEmf, Mail.From);
    T.Flag(KeyEmh, Mail.Hold);
    T.TextStarKeeps(KeyEmn, NotifyAddress);
    T.Flag(KeyEmr, Mail.Receipt);
    T.TextStarKeeps(KeyEms, Mail.Subject);
    if (const std::string V = T.Value(KeyEmt); !V.empty())
        Mail.Body = UrlDecodeText(V);
    T.Flag(KeyEna, Mail.AlsoAttach);
    T.Text(KeyEnu, NotifyUrl);
    if (!T.Value(KeyEpc).empty())
        T.Number(KeyEpc, 0, PrintCopies);
    if (const std::string V = T.Value(KeyEpn); !V.empty()) {
        PrinterName = V;
        PrintCopies = std::max(PrintCopies, 1);
    }
    T.Text(KeyEhn, MacroName);
    T.Number(KeyEhp, -2, MacroNumber);
}
