#include "jobs/JdescLpd.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/HostTags.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobFiles_p.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/CryptBase.h"
#include "settings/TextLines.h"
#include "settings/TransTable.h"

namespace {

// Long tag names of the control data and the short names they stand for.
struct TLongTag {
    std::string_view Long;
    std::string_view Short;
};
constexpr TLongTag LongTags[] = {
    {KeyEdz, KeyEcz},  {"EES", KeyEet},     {"EMARK", KeyEdm},
    {"EMAIL", KeyEma}, {"EMAILTO", KeyEma}, {"EORIENT", KeyEdo},
};

// Host languages whose code page places "\", "$" and "@" where the repair
// would misread them: no repair for them.
constexpr int NoRepairLanguages[] = {284, 285, 500, 838};

constexpr std::string_view QueueLandscape = "LANDSCAPE";
constexpr std::string_view QueuePortrait = "PORTRAIT";
constexpr std::string_view OrientLandscape = "L";
constexpr std::string_view OrientPortrait = "P";

// A line's name and value as the one tag reader gives them, trimmed as the
// control file gives them back: a tag spelt "EEU = x" is the tag EEU.
std::string_view NameOf(std::string_view Line) {
    const std::optional<THostTag> Tag = ReadHostTagLine(Line);
    return Tag ? Tag->Name : std::string_view();
}

// The name of a tag line of control data: a name that begins with E, as
// tags do and no command of the receive protocol does; empty for any
// other line.
std::string_view TagNameOf(std::string_view Line) {
    const std::string_view Name = NameOf(Line);
    return !Name.empty() && KvUpperChar(static_cast<unsigned char>(Name.front())) == 'E' ? Name
                                                                                         : std::string_view();
}

std::string_view ValueOf(std::string_view Line) {
    const std::optional<THostTag> Tag = ReadHostTagLine(Line);
    return Tag ? Tag->Value : std::string_view();
}

// Index of the first line named Name (without regard to case), or -1.
int IndexOfName(const TStringList& List, std::string_view Name) {
    for (size_t I = 0; I < List.size(); ++I) {
        const std::string_view N = NameOf(List[I]);
        if (!N.empty() && KvSameText(N, Name))
            return static_cast<int>(I);
    }
    return -1;
}

bool HasName(const TStringList& List, std::string_view Name) { return IndexOfName(List, Name) >= 0; }

std::string ValueOfName(const TStringList& List, std::string_view Name) {
    const int I = IndexOfName(List, Name);
    return I < 0 ? std::string() : std::string(ValueOf(List[static_cast<size_t>(I)]));
}

// A whole decimal number (an optional sign and digits), or nothing.
std::optional<int> Decimal(std::string_view Text) {
    Text = KvTrim(Text);
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    int Value = 0;
    const auto [End, Err] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Err != std::errc() || End != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return Value;
}

// A host value on one line of the control file: characters below 32 become
// blanks, so no host text can add a key or a section.
std::string KeyLine(std::string_view Name, std::string_view Value) {
    return std::string(Name) + "=" + KvBlankControls(Value);
}

// Host file names end after the last "\" or ":" of the host's path.
constexpr std::string_view HostPathSeparators = "\\:";

std::string FailureText(const std::exception& E) {
    if (const auto* K = dynamic_cast<const KvError*>(&E))
        return K->Text();
    return E.what();
}

// A value of ECZ (or EDZ) that gives the ZIP a password: any but an empty
// one and a whole number, which switch ZIP output.
bool IsZipPassword(std::string_view Value) { return !Value.empty() && !KvParseInt(Value); }

bool IsAttributedType(std::string_view StreamType) {
    return StreamType == StreamEbc400 || StreamType == StreamPcl400;
}

} // namespace

std::string LpdReceiptText(const TLpdConnection& C) {
    const KvDateTime& D = C.DateTime;
    // The receipt is a file like any other: a password among the queue's
    // tags is masked there, and the queue kept whole only scrambled, for a
    // job the recovery describes.
    const std::string Queue = KvBlankControls(C.Queue);
    const std::string Masked = MaskHostTags(Queue);
    std::string Secret;
    if (Masked != Queue) {
        TCryptBase Crypt;
        Crypt.FSetPlain(Queue);
        Secret = "QUEUESECRET=" + Crypt.Crypt() + "\n";
    }
    return fmt::format("KORVELRECEIPT=1\nQUEUE={}\n{}HOST={}\nLOCALHOST={}\nPORT={}\n"
                       "DATE={:04}{:02}{:02}{:02}{:02}{:02}{:03}\nRAW={}{}\n",
                       Masked, Secret, KvBlankControls(C.Host), KvBlankControls(C.LocalHost),
                       KvBlankControls(C.UsedPort), D.Year, D.Month, D.Day, D.Hour, D.Minute, D.Second,
                       D.Millisecond, C.JetDirect ? 1 : 0, C.PjlDriver ? 1 : 0);
}

bool LpdReadReceipt(std::string_view Text, TLpdConnection& C) {
    bool Marked = false;
    KvLineReader Reader(Text);
    for (std::string_view Line; Reader.Next(Line);) {
        const std::string_view Name = NameOf(Line), Value = ValueOf(Line);
        if (Name == "KORVELRECEIPT")
            Marked = Value == "1";
        else if (Name == "QUEUE" && C.Queue.empty())
            C.Queue = Value;
        else if (Name == "QUEUESECRET") {
            TCryptBase Crypt;
            Crypt.FSetCrypt(Value);
            if (!Crypt.Plain().empty())
                C.Queue = Crypt.Plain();
        } else if (Name == "HOST")
            C.Host = Value;
        else if (Name == "LOCALHOST")
            C.LocalHost = Value;
        else if (Name == "PORT")
            C.UsedPort = Value;
        else if (Name == "RAW" && Value.size() == 2) {
            C.JetDirect = Value[0] == '1';
            C.PjlDriver = Value[1] == '1';
        } else if (Name == "DATE" && Value.size() == 17) {
            int Parts[7] = {};
            const size_t Widths[7] = {4, 2, 2, 2, 2, 2, 3};
            size_t At = 0;
            for (int I = 0; I < 7; ++I) {
                Parts[I] = KvParseInt(Value.substr(At, Widths[I])).value_or(0);
                At += Widths[I];
            }
            C.DateTime = {Parts[0], Parts[1], Parts[2], Parts[3], Parts[4], Parts[5], Parts[6]};
        }
    }
    return Marked;
}

TJdescLpd::TJdescLpd(TEngineContext& Context, std::string Path) : TJdescBase(Context, std::move(Path)) {
    KvDeleteFileQuietly(LockPath());
}

TJdescLpd::~TJdescLpd() {
    const std::string Final = TJobFiles(ConPath).Control();
    if (FLeftInQueue || Final == ConPath || !KvFileExists(ConPath))
        return;
    KvDeleteFileQuietly(Final);
    KvIgnoreFailure("the job keeps its connection's name; the purge of old jobs finds it", [&] {
        KvMoveFile(ConPath, Final);
        ConPath = Final;
    });
}

void TJdescLpd::ParseTags(TStringList& List, std::string_view Text, bool Repair) const {
    for (const THostTag& Tag : ReadHostTags(Text)) {
        const std::string Name = KvUpper(Tag.Name);
        if (!HasName(List, Name))
            List.push_back(Name + "=" + std::string(Tag.Value));
    }
    MapLongTags(List);
    if (Repair)
        RepairMailTags(List);
}

void TJdescLpd::MapLongTags(TStringList& List) {
    // The names in the list, kept up to date as long names become short ones
    // (a control file of many lines must not cost a scan per line).
    std::set<std::string> Names;
    for (const auto& Line : List)
        if (const std::string_view Name = NameOf(Line); !Name.empty())
            Names.insert(KvUpper(Name));
    TStringList Out;
    Out.reserve(List.size());
    for (auto& Line : List) {
        const std::string_view Name = NameOf(Line);
        const TLongTag* Tag = nullptr;
        for (const auto& T : LongTags)
            if (!Name.empty() && KvSameText(Name, T.Long))
                Tag = &T;
        if (!Tag) {
            Out.push_back(std::move(Line));
            continue;
        }
        if (Tag->Long == KeyEdz && IsZipPassword(ValueOf(Line))) {
            Out.push_back(std::string(KeyEdz) + "=" + std::string(ValueOf(Line)));
            continue;
        }
        if (!Names.insert(std::string(Tag->Short)).second)
            continue;
        Out.push_back(std::string(Tag->Short) + "=" + std::string(ValueOf(Line)));
    }
    List = std::move(Out);
}

void TJdescLpd::RepairMailTags(TStringList& List) const {
    for (auto& Line : List) {
        const std::string_view Name = NameOf(Line);
        std::string Value(ValueOf(Line));
        // A value in UTF-8 came from a desktop client, whose "@" is "@": the
        // host's code-page variants are single bytes, which would break its
        // characters.
        if (KvHostTextIsUtf8(Value))
            continue;
        if (KvSameText(Name, KeyEma) || KvSameText(Name, KeyEmn)) {
            Value = NormalizeHostChar(Value, '\\');
            Value = NormalizeHostChar(Value, '$');
            Value = NormalizeHostChar(Value, '@');
        } else if (KvSameText(Name, KeyEmf)) {
            Value = NormalizeHostChar(Value, '@');
        } else {
            continue;
        }
        Line = std::string(Name) + "=" + Value;
    }
}

void TJdescLpd::ScrambleTags(TStringList& List) {
    TCryptBase Crypt;
    for (auto& Line : List) {
        const std::string_view Name = NameOf(Line);
        const std::string_view Value = ValueOf(Line);
        if (!IsSecretTag(Name, Value))
            continue;
        Crypt.FSetPlain(Value);
        Line = std::string(Name) + "=" + Crypt.Crypt();
    }
}

void TJdescLpd::ReadControlLines(TStringList& List, TScsStream& Stream, bool Repair) {
    Stream.Seek(0);
    std::string Bytes(static_cast<size_t>(Stream.Size()), '\0');
    Bytes.resize(Stream.Read(Bytes.data(), Bytes.size()));
    ReadControlLines(List, Bytes, Repair);
}

void TJdescLpd::ReadControlLines(TStringList& List, std::string_view Bytes, bool Repair) {
    // A line of several tags ("EEU=usr1 EEM=own1") is a line per tag.
    List.clear();
    for (std::string& Line : KvSplitLines(Bytes)) {
        const std::vector<THostTag> Tags = ReadHostTagLineTags(Line);
        if (Tags.size() < 2) {
            List.push_back(std::move(Line));
            continue;
        }
        for (const THostTag& Tag : Tags)
            List.push_back(std::string(Tag.Name) + "=" + std::string(Tag.Value));
    }
    // A tag line takes its name in upper case and the value of the first
    // line of that name, as a list looked up by name gives it. The other
    // lines are commands of the receive protocol (H host, N file name,
    // P user, ...), whose text after the command letter is theirs whole,
    // "=" and case included: "Nprice=list.txt" names the file
    // "price=list.txt".
    std::map<std::string, std::string> FirstValues;
    for (const auto& Line : List)
        if (const std::string_view Name = TagNameOf(Line); !Name.empty())
            FirstValues.emplace(KvUpper(Name), std::string(ValueOf(Line)));
    for (auto& Line : List) {
        const std::string_view Name = TagNameOf(Line);
        if (Name.empty())
            continue;
        std::string Upper = KvUpper(Name);
        Line = Upper + "=" + FirstValues[Upper];
    }
    ParseControlLines(List);
    MapLongTags(List);
    if (Repair)
        RepairMailTags(List);
}

std::string TJdescLpd::BoundName(std::string Name, std::string_view What) {
    if (Name.size() <= HostNameMax)
        return Name;
    // Names that differ only after the cut stay apart: documents named after
    // them would otherwise be one document, each the other's generation. The
    // kept part ends in a mark of the whole name (its FNV-1a digest), the
    // same for the same name.
    uint32_t Digest = 2166136261u;
    for (const unsigned char Byte : Name)
        Digest = (Digest ^ Byte) * 16777619u;
    const std::string Tail = fmt::format("{}{:08x}", HostNameCutMark, Digest);
    const size_t Cut = KvHostTextCutLength(Name, HostNameMax - Tail.size());
    FNameWarnings.push_back(
        fmt::format("Warning: the {} the sender gave is {} bytes long, more than the {} "
                    "a name is kept with; the job keeps its first {} bytes and {} for the "
                    "rest: {}{}",
                    What, Name.size(), HostNameMax, Cut, Tail,
                    KvBlankControls(std::string_view(Name).substr(0, Cut)), Tail));
    Name.resize(Cut);
    return Name + Tail;
}

void TJdescLpd::ParseControlLines(const TStringList& List) {
    FNameWarnings.clear();
    for (const auto& Line : List) {
        if (Line.empty())
            continue;
        const std::string_view Rest = KvTrim(std::string_view(Line).substr(1));
        switch (Line.front()) {
        case 'H': Host = KvTextFromSender(Rest); break;
        case 'N': {
            std::string Name(Rest);
            for (auto& C : Name)
                if (C == '/')
                    C = '\\';
            SpoolFile =
                BoundName(KvTextFromSender(KvFileNameOf(Name, HostPathSeparators)), "spooled file's name");
            break;
        }
        case 'P':
            User = BoundName(KvTextFromSender(KvFileNameOf(Rest, HostPathSeparators)), "user's name");
            break;
        default: break;
        }
    }
}

void TJdescLpd::ReadUserDefinedTags(TStringList& List, TScsStream& Stream, TTransTable& Tables,
                                    bool RawPort) {
    List.clear();
    if (Stream.Attributes().UserDefinedData.empty())
        return;
    ParseTags(List, Stream.Attributes().UserDefinedData, false);
    const int Language = Decimal(ValueOfName(List, KeyEml)).value_or(Tables.LastLanguage());
    if (Language == Tables.LastLanguage() || Language == LanguageSlotZero)
        return;
    // The data names another host language: decode the record again with it.
    Stream.FSetTransTable(&Tables.GetTable(Language));
    Stream.DetectStreamType(RawPort);
    List.clear();
    ParseTags(List, Stream.Attributes().UserDefinedData, false);
}

std::string TJdescLpd::HostLongDate(std::string_view Text) const {
    auto Part = [&](size_t From, size_t Length, int Default) {
        if (From >= Text.size())
            return Default;
        return Decimal(Text.substr(From, Length)).value_or(Default);
    };
    KvDateTime Time;
    Time.Year = Part(0, 4, 2000);
    Time.Month = Part(4, 2, 1);
    Time.Day = Part(6, 2, 1);
    Time.Hour = Part(8, 2, 1);
    Time.Minute = Part(10, 2, 1);
    Time.Second = Part(12, 2, 1);
    if (!KvValidDateTime(Time))
        return std::string(IncorrectDateOs400);
    return FormatJobDate(JobDateLong, Time);
}

TStringList TJdescLpd::Os400Lines(const TScsStream& Stream, std::string_view Type) const {
    const TScsAttributes& A = Stream.Attributes();
    TStringList Out = {
        KeyLine(KeyDateShort, A.HostDateShort),
        KeyLine(KeyDateLong, HostLongDate(A.HostDateShort)),
        KeyLine(KeyJobName, A.HostJobName),
        KeyLine(KeyJobUser, A.HostJobUser),
        KeyLine(KeyJobUsct, A.HostJobUsct),
        KeyLine(KeyJobNbr, A.HostJobNumber),
        KeyLine(KeyDevType, A.DeviceType),
        KeyLine(KeyPgmName, A.ProgramName),
        KeyLine(KeyFileName, A.HostFileName),
        KeyLine(KeyFileNbr, A.HostFileNumber),
        KeyLine(KeyFormType, A.FormType),
        KeyLine(KeyUserData, A.UserData),
        KeyLine(KeyPrintText, A.PrintText),
        KeyLine(KeyPages, KvIntText(A.HostPages)),
        KeyLine(KeyRangeStr, KvIntText(A.RangeStart)),
        KeyLine(KeyRangeEnd, KvIntText(A.RangeEnd)),
    };
    if (Stream.ByExitProgram())
        Out.push_back(KeyLine(KeyExitPgm, "1"));
    if (Type == StreamEbc400) {
        Out.push_back(KeyLine(KeyOrient, KvIntText(A.HostOrient)));
        Out.push_back(KeyLine(KeyCpTenI, KvIntText(A.CharsPer10In)));
        Out.push_back(KeyLine(KeyLpTenI, KvIntText(A.LinesPer10In)));
        Out.push_back(KeyLine(KeyPageX, KvIntText(A.PageWidth)));
        Out.push_back(KeyLine(KeyPageY, KvIntText(A.PageHeight)));
    }
    if (!A.UserDefinedData.empty())
        Out.push_back(KeyLine(KeyUserDefinedData, "1"));
    return Out;
}

void TJdescLpd::WriteReceivedControl(TLpdConnection& Connection, TTransTable& Tables) {
    const std::string Text = ReceivedControlText(Connection, Tables);
    KvDeleteFileQuietly(ConPath);
    KvWriteFile(ConPath, Text);
}

std::string TJdescLpd::ReceivedControlText(TLpdConnection& Connection, TTransTable& Tables) {
    auto Fail = [&](const std::exception& E) {
        ErrorCode = ErrDescribeJob;
        ErrorText = FailureText(E);
        const auto* K = dynamic_cast<const KvError*>(&E);
        FConversionFailed = K && K->Code() == ErrTranslationTable;
    };
    FRawPort = Connection.JetDirect || Connection.PjlDriver;
    Host = Connection.Host;
    SpoolFile.clear();
    User.clear();
    Queue = Connection.Queue;
    Local = Connection.LocalHost;
    JetDirect = Connection.JetDirect;
    StreamType.clear();

    const int TcpCodePage = GetTcpCodePage();
    const int DefaultLanguage = Tables.DefaultLanguage();
    bool Repair = TcpCodePage < 0;
    for (const int L : NoRepairLanguages)
        if (DefaultLanguage == L)
            Repair = false;

    TStringList QueueTags;
    ParseTags(QueueTags, Queue, Repair);
    // The queue name is stored, shown and logged: its passwords are not. Its
    // control characters become blanks first, as on the stored line, so a
    // tag behind one is masked too.
    Queue = MaskSecretTags(KvBlankControls(KvTextFromSender(Queue)));

    TStringList ControlLines;
    std::string ControlFile;
    if (Connection.CtlStream) {
        try {
            if (Connection.ControlText)
                ReadControlLines(ControlLines, *Connection.ControlText, Repair);
            else
                ReadControlLines(ControlLines, *Connection.CtlStream, Repair);
            ControlFile = SpoolFile;
        } catch (const std::exception& E) {
            Fail(E);
        }
        for (const std::string& Warning : FNameWarnings)
            AppendJobLog(ConPath, Warning);
    }

    int Language = DefaultLanguage;
    if (const auto L = Decimal(ValueOfName(QueueTags, KeyEml)))
        Language = *L;
    if (const auto L = Decimal(ValueOfName(ControlLines, KeyEml)))
        Language = *L;

    // Text that came over TCP in another code page than the job's language
    // is brought into the job's characters, tag names included. A line in
    // UTF-8 is in no code page of a host.
    if (!Repair && TcpCodePage > 0 && TcpCodePage != Language) {
        const std::unique_lock<std::mutex> Guard = TablesGuard();
        try {
            for (TStringList* List : {&QueueTags, &ControlLines})
                for (auto& Line : *List)
                    if (!KvHostTextIsUtf8(Line))
                        Line = Tables.Recode(Line, Language, TcpCodePage);
        } catch (const std::exception& E) {
            Fail(E);
        }
    }

    TStringList DataTags;
    const TScsStream* Data = Connection.DtaStream.get();
    if (Connection.DtaStream) {
        const std::unique_lock<std::mutex> Guard = TablesGuard();
        try {
            TScsStream& Stream = *Connection.DtaStream;
            Stream.FSetTransTable(&Tables.GetTable(Language));
            Stream.Seek(0);
            StreamType = Stream.DetectStreamType(Connection.JetDirect);
            if (IsAttributedType(StreamType)) {
                ReadUserDefinedTags(DataTags, Stream, Tables, Connection.JetDirect);
                SpoolFile = Stream.Attributes().HostFileName;
                if (FRawPort) {
                    User = Stream.Attributes().HostJobUser;
                    Queue = MaskSecretTags(KvBlankControls(Stream.Attributes().OutputQueue));
                }
            }
        } catch (const std::exception& E) {
            Fail(E);
        }
    }

    TStringList Out = {
        "[" + std::string(SecLpd) + "]", KeyLine(KeyHost, Host),   KeyLine(KeyFile, SpoolFile),
        KeyLine(KeyUser, User),          KeyLine(KeyQueue, Queue), KeyLine(KeyLocal, Local),
    };
    if (!ControlFile.empty() && ControlFile != SpoolFile)
        Out.push_back(KeyLine(KeyOrgFile, ControlFile));

    // Tags: the record's user-defined data first, then the control data,
    // then the queue name; the first of a name wins. What the sender wrote
    // in UTF-8 is taken as UTF-8 (the record's data comes through the host
    // language's table, in its characters already).
    std::set<std::string> OutNames;
    // A ZIP password the job gives with EDZ is its ZIP password, whatever an
    // ECZ of the job says and wherever either stands: it is stored as ECZ.
    const bool ZipByEdz =
        HasName(DataTags, KeyEdz) || HasName(ControlLines, KeyEdz) || HasName(QueueTags, KeyEdz);
    // A value that holds a password tag of its own ("EDT=a=b EEU=x": the
    // first "=" that is no tag's makes the rest EDT's value) keeps it
    // masked, as the queue name and the job's log show it: no password
    // reaches a title or the control file in clear.
    auto AddTag = [&](std::string_view Name, std::string_view Value) {
        if (KvSameText(Name, KeyEdz))
            Name = KeyEcz;
        else if (ZipByEdz && KvSameText(Name, KeyEcz))
            return;
        if (!OutNames.insert(KvUpper(Name)).second)
            return;
        if (IsSecretTag(Name, Value))
            Out.push_back(KeyLine(KvBlankControls(Name), Value));
        else
            Out.push_back(KeyLine(KvBlankControls(Name), MaskSecretTags(KvBlankControls(Value))));
    };
    for (const auto& Line : DataTags)
        AddTag(NameOf(Line), ValueOf(Line));
    for (const auto& Line : ControlLines) {
        const std::string_view Name = NameOf(Line);
        if (Name.empty() || Name.front() != 'E')
            continue;
        AddTag(Name,
               KvTextFromSender(Name == KeyEmt ? std::string(ValueOf(Line)) : UrlDecodeText(ValueOf(Line))));
    }
    for (const auto& Line : QueueTags)
        AddTag(NameOf(Line), KvTextFromSender(ValueOf(Line)));
    try {
        ScrambleTags(Out);
    } catch (const KvError& E) {
        // Without the installation's key a password can be neither
        // scrambled nor kept in the clear: the job fails, naming the key,
        // and keeps everything else the host sent.
        Fail(E);
        std::erase_if(Out, [](const std::string& Line) { return IsSecretTag(NameOf(Line), ValueOf(Line)); });
    }

    Out.push_back(KeyLine(KeyStreamType, StreamType));
    Out.push_back(KeyLine(KeyUsedPort, Connection.UsedPort));
    if (Connection.JetDirect)
        Out.push_back(KeyLine(KeyJetDirect, "1"));
    if (!HasName(Out, KeyEdo)) {
        if (KvSameText(Queue, QueueLandscape))
            Out.push_back(KeyLine(KeyEdo, OrientLandscape));
        else if (KvSameText(Queue, QueuePortrait))
            Out.push_back(KeyLine(KeyEdo, OrientPortrait));
    }
    DateLong = FormatJobDate(JobDateLong, Connection.DateTime);
    DateNum = FormatJobDate(JobDateNumeric, Connection.DateTime);
    DateShort = FormatJobDate(JobDateShort, Connection.DateTime);
    Out.push_back(KeyLine(KeyDateL, DateLong));
    Out.push_back(KeyLine(KeyDateN, DateNum));
    Out.push_back(KeyLine(KeyDateS, DateShort));
    Out.push_back(KeyLine(KeyService, Context().ServiceMode() ? "1" : "0"));
    Out.push_back(KeyLine(KeyVersion, Context().EngineVersionText()));
    Out.push_back(KeyLine(KeyWinVers, Context().WindowsVersionText()));
    if (Data && IsAttributedType(StreamType)) {
        Out.emplace_back();
        Out.push_back("[" + std::string(SecOs400) + "]");
        for (auto& Line : Os400Lines(*Data, StreamType))
            Out.push_back(std::move(Line));
    }
    Out.push_back(KeyLine(KeyEndLpdSection, "1"));
    for (const auto Section : {SecAnalysis, SecWork, SecBurst, SecPage, SecStore, SecSent}) {
        Out.emplace_back();
        Out.push_back("[" + std::string(Section) + "]");
    }

    Connection.CtlStream.reset();
    Connection.DtaStream.reset();

    std::string Text;
    for (const auto& Line : Out) {
        Text += Line;
        Text += "\r\n";
    }
    return Text;
}

void TJdescLpd::ReplaceControlFile(const TPinFile& File) {
    // The control file appears whole under its name <job>.Con, written
    // without waiting for the disk: its LPD control data and receipt stay
    // beside it until the conversion step has rewritten it synced, so that
    // the start-up recovery can describe the job again after a crash. Mostly
    // no control file has that name yet: the job is named at once. A
    // description that cannot be written leaves the received files as they
    // are; the job's failure is written in their place (EndFailedJob).
    const std::string Con = TJobFiles(ConPath).Control();
    KvWriteNewFile(Con, File.Text());
    ConPath = Con;
    FControlWritten = true;
}

void TJdescLpd::EndFailedJob(const TPinFile& File, bool Acknowledged) {
    const std::string Received = ConPath; // <job>.Tmp in Queue/Lpd
    const std::string Final = Context().Base().QueueFinal();
    const std::string Con = TJobFiles(Final, JobName).Control();
    // The failure is written in the final folder first, synced, so a crash
    // before the other files follow leaves it there for the recovery, which
    // moves the rest after it. Its name is synced too where the sender was
    // told the job is ours: a refused sender sends the job again anyway.
    try {
        KvWriteFile(Con, File.Text(), Acknowledged ? KvWriteSync::FileAndFolder : KvWriteSync::File);
    } catch (const KvError& E) {
        const std::string Why = fmt::format("{} (its failure could not be written: {})", ErrorText, E.what());
        if (Acknowledged) {
            FLeftInQueue = true;
            KvSyslogWrite(KvLogLevel::Error,
                          fmt::format("Job {} failed: {}. Its files stay in {}; it is described again at the "
                                      "next start.",
                                      JobName, Why, KvFolderOf(Received)));
        } else {
            for (const std::string_view Ext : TJobFiles::ReceiverExtensions)
                KvDeleteFileQuietly(TJobFiles(Received).With(Ext));
            FDropped = true;
            KvSyslogWrite(KvLogLevel::Error,
                          fmt::format("Job {} from {} was refused: {}. Its files were removed; the sender "
                                      "was not told the job is received and sends it again.",
                                      JobName, Host, Why));
        }
        return;
    }
    FControlWritten = true;
    ConPath = Con;
    // Every other file of the job follows; one that is gone is no longer
    // the job's, one that cannot move stays and is named in the job's log.
    TStringList Files, Work;
    ListOutputFiles(Files, Received);
    ListWorkFiles(Work, Received);
    Files.insert(Files.end(), Work.begin(), Work.end());
    for (const std::string& File : Files) {
        const std::string Ext = KvExtensionOf(File);
        if (Ext == TJobFiles::ExtTmp || Ext == TJobFiles::ExtRcv || Ext == TJobFiles::ExtCon)
            continue;
        try {
            KvMoveFile(File, Final + "/" + KvFileNameOf(File));
        } catch (const KvError& E) {
            if (E.Errno() != ENOENT)
                AppendJobLog(Con, fmt::format("The file {} of the failed job could not be moved to {}: {}",
                                              File, Final, E.what()));
        }
    }
    DropReceivedData(Received);
}

void TJdescLpd::DropReceivedData(const std::string& Path) {
    KvDeleteFileQuietly(TJobFiles(Path).ControlData());
    KvDeleteFileQuietly(TJobFiles(Path).Receipt());
}

void TJdescLpd::WriteErrorSection(TPinFile& File) {
    File.WriteString(SecError, KeyType, FConversionFailed ? ErrTypeCvt : ErrTypeLpd);
    File.WriteInteger(SecError, KeyCode, ErrorCode);
    File.WriteText(SecError, KeyTxt, ErrorText, false);
    File.WriteString(SecError, KeyText, KvBlankControls(ErrorText));
    SetJobState(FConversionFailed ? StatConvFailed : StatRecvFailed, &File);
    File.WriteString(SecWork, KeyCompleted, FormatJobDate(JobDateLong, KvNow()));
}

std::unique_lock<std::mutex> TJdescLpd::TablesGuard() const {
    return FTablesLock ? std::unique_lock<std::mutex>(*FTablesLock) : std::unique_lock<std::mutex>();
}

std::optional<std::string> TJdescLpd::DescribeReceived(TLpdConnection& Connection, TTransTable& Tables,
                                                       std::mutex* TablesLock) {
    if (Connection.ErrorCode != 0) {
        ErrorCode = Connection.ErrorCode;
        ErrorText = Connection.ErrorText;
    }
    FTablesLock = TablesLock;
    std::optional<std::string> Text;
    try {
        Text = ReceivedControlText(Connection, Tables);
    } catch (const std::exception& E) {
        ErrorCode = ErrDescribeJob;
        ErrorText = FailureText(E);
        FConversionFailed = false;
    }
    FTablesLock = nullptr;
    return Text;
}

void TJdescLpd::CompleteJob(const std::optional<std::string>& Text) {
    // The sender has been told the job is ours: a failure keeps its data.
    std::optional<TPinFile> File;
    try {
        File = TPinFile::FromText(Text.value_or(std::string()), ConPath);
        File->EraseSection(SecError);
        if (ErrorCode == 0) {
            SetJobState(StatConvWaiting, &*File);
            File->WriteString(SecWork, KeyCompleted, FormatJobDate(JobDateLong, KvNow()));
            File->WriteString(SecWork, KeyJobId, NewJobIdentity());
        }
        ReadLpdSection(*File);
        ReadOs400Section(*File);
        if (ErrorCode == 0) {
            ReplaceControlFile(*File);
            return;
        }
    } catch (const std::exception& E) {
        // The control file itself could not be written: the job fails.
        ErrorCode = ErrDescribeJob;
        ErrorText = FailureText(E);
        FConversionFailed = false;
    }
    if (!File)
        File = TPinFile::FromText(std::string(), ConPath);
    WriteErrorSection(*File);
    EndFailedJob(*File, true);
}

void TJdescLpd::FailJob(const TLpdConnection& Connection, const std::optional<std::string>& Text) {
    // The reception itself failed, whatever its description met.
    FConversionFailed = false;
    std::optional<TPinFile> File;
    try {
        File = TPinFile::FromText(Text.value_or(std::string()), ConPath);
        if (!File->ValueExists(SecLpd, KeyDateL)) {
            DateLong = FormatJobDate(JobDateLong, Connection.DateTime);
            DateNum = FormatJobDate(JobDateNumeric, Connection.DateTime);
            DateShort = FormatJobDate(JobDateShort, Connection.DateTime);
            File->WriteString(SecLpd, KeyDateL, DateLong);
            File->WriteString(SecLpd, KeyDateN, DateNum);
            File->WriteString(SecLpd, KeyDateS, DateShort);
        }
    } catch (const std::exception& E) {
        ErrorCode = ErrDescribeJob;
        ErrorText = FailureText(E);
    }
    if (!File)
        File = TPinFile::FromText(std::string(), ConPath);
    WriteErrorSection(*File);
    if (Connection.SetAsideControl) {
        // The job's record shows what its control file says.
        KvIgnoreFailure("a control file set aside that cannot be read adds nothing", [&] {
            KeepSetAsideValues(TPinFile::FromText(*Connection.SetAsideControl, ConPath), *File);
        });
        ReadLpdSection(*File);
        ReadOs400Section(*File);
    }
    EndFailedJob(*File, Connection.Acknowledged);
}
