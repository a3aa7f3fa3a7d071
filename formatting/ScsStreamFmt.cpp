#include "formatting/ScsStreamFmt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "spool/ScsStreamRead.h"
#include "platform/KvError.h"

namespace {

// SCS control bytes.
constexpr unsigned char ScsTransparent = 0x03;
constexpr unsigned char ScsHT = 0x05;
constexpr unsigned char ScsRNL = 0x06;
constexpr unsigned char ScsSPS = 0x09;
constexpr unsigned char ScsRPT = 0x0A;
constexpr unsigned char ScsFF = 0x0C;
constexpr unsigned char ScsCR = 0x0D;
constexpr unsigned char ScsNL = 0x15;
constexpr unsigned char ScsBS = 0x16;
constexpr unsigned char ScsUBS = 0x1A;
constexpr unsigned char ScsIRS = 0x1E;
constexpr unsigned char ScsSkip23 = 0x23;
constexpr unsigned char ScsLF = 0x25;
constexpr unsigned char ScsSkip2A = 0x2A;
constexpr unsigned char ScsCSP = 0x2B;
constexpr unsigned char ScsSkip2F = 0x2F;
constexpr unsigned char ScsIRT = 0x33;
constexpr unsigned char ScsPP = 0x34;
constexpr unsigned char ScsNBS = 0x36;
constexpr unsigned char ScsSBS = 0x38;
constexpr unsigned char ScsSkip39 = 0x39;
constexpr unsigned char ScsRFF = 0x3A;

// Presentation-position functions.
constexpr unsigned char PpAHPP = 0xC0;
constexpr unsigned char PpAVPP = 0xC4;
constexpr unsigned char PpRHPP = 0xC8;
constexpr unsigned char PpRVPP = 0x4C;

// Control-sequence classes and functions.
constexpr unsigned char CspSLD = 0xC6;
constexpr unsigned char CspClassD1 = 0xD1;
constexpr unsigned char CspClassD2 = 0xD2;
constexpr unsigned char D1CodePage = 0x01;
constexpr unsigned char D1Font = 0x05;
constexpr unsigned char D2SHM = 0x11;
constexpr unsigned char D2SLS = 0x15;
constexpr unsigned char D2SCD = 0x29;
constexpr unsigned char D2SPPS = 0x40;
constexpr unsigned char D2TopMargin = 0x49;

constexpr unsigned char Mark = '1';
constexpr unsigned char NoMark = ' ';

// Values from the data go into record fields only through these.
int16_t Sat16(int64_t V) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(V, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}
int32_t Sat32(int64_t V) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
// Keeps positions far from any overflow however many controls move them.
constexpr int64_t PositionLimit = int64_t(1) << 40;
int64_t Bound(int64_t V) { return std::clamp(V, -PositionLimit, PositionLimit); }

// SCS bytes held in memory.
class TMemorySource {
public:
    explicit TMemorySource(std::string_view Data) : FData(Data) {}
    int ReadByte() { return FPos < FData.size() ? static_cast<unsigned char>(FData[FPos++]) : -1; }
    std::string_view Peek() const { return FData.substr(FPos); }
    void Skip(size_t Count) { FPos += Count; }

private:
    std::string_view FData;
    size_t FPos = 0;
};

} // namespace

TScsStreamFmt::TScsStreamFmt(const TTransBytes& Table) : FTable(Table) {
    for (unsigned char C :
         {ScsTransparent, ScsHT,  ScsRNL, ScsSPS,    ScsRPT,    ScsFF,     ScsCR,  ScsNL,
          ScsBS,          ScsUBS, ScsIRS, ScsSkip23, ScsLF,     ScsSkip2A, ScsCSP, ScsSkip2F,
          ScsIRT,         ScsPP,  ScsNBS, ScsSBS,    ScsSkip39, ScsRFF})
        FIsControl[C] = true;
    FChars.fill(' ');
    FBoldMarks.fill(NoMark);
    FUnderMarks.fill(NoMark);
}

void TScsStreamFmt::Start(int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength, int FirstPage,
                          int LastPage) {
    if (CharsPer10In <= 0 || LinesPer10In <= 0)
        throw KvError(ErrGeneral, TextScsZeroPitch,
                      "characters per ten inches " + std::to_string(CharsPer10In) +
                          ", lines per ten inches " + std::to_string(LinesPer10In));
    FCharWidth = FStartCharWidth = TwipsPerTenInches / CharsPer10In;
    FLineHeight = FStartLineHeight = TwipsPerTenInches / LinesPer10In;
    FJobPageWidth = PageWidth;
    FJobPageLength = PageLength;
    FFirstPage = FirstPage;
    FLastPage = LastPage;
    FStop = false;
    for (int B = 0; B < 256; ++B) {
        const int16_t Place = FIsControl[size_t(B)] ? int16_t(-1) : int16_t(FTable[size_t(B)]);
        FPlaces[size_t(B)] = Place;
        FPlain[size_t(B)] = Place > 0 && Place != '_' ? uint16_t(Place) : NotPlain;
    }
}

namespace {

// Opens the spool data file into Reader; false when it cannot be opened.
bool OpenSpool(std::optional<TScsStreamRead>& Reader, std::string_view SpoolPath) {
    try {
        Reader.emplace(std::string(SpoolPath), TScsOpenMode::ReadOnly);
    } catch (const KvError&) {
        return false;
    }
    return true;
}

} // namespace

void TScsStreamFmt::Convert(std::string_view SpoolPath, std::string_view OutBase, bool HasAttributes,
                            bool WholeFile, int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength,
                            int FirstPage, int LastPage) {
    Start(CharsPer10In, LinesPer10In, PageWidth, PageLength, FirstPage, LastPage);
    std::optional<TScsStreamRead> Reader;
    if (!OpenSpool(Reader, SpoolPath))
        return; // no spool data: no stream; its readers find it empty
    TFmtStreamWrite Writer(OutBase.empty() ? SpoolPath : OutBase);
    if (!Writer.Open())
        throw KvError(ErrGeneral, "Could not create file: " + Writer.ItemPath());
    Run(Writer, *Reader, HasAttributes, WholeFile);
}

void TScsStreamFmt::ConvertBytes(std::string_view Data, std::string_view OutBase, bool HasAttributes,
                                 int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength,
                                 int FirstPage, int LastPage) {
    Start(CharsPer10In, LinesPer10In, PageWidth, PageLength, FirstPage, LastPage);
    TFmtStreamWrite Writer(OutBase);
    if (!Writer.Open())
        throw KvError(ErrGeneral, "Could not create file: " + Writer.ItemPath());
    ConvertBytesInto(Writer, Data, HasAttributes, CharsPer10In, LinesPer10In, PageWidth, PageLength,
                     FirstPage, LastPage);
}

bool TScsStreamFmt::ConvertInto(TFmtItemSink& Sink, std::string_view SpoolPath, bool HasAttributes,
                                bool WholeFile, int CharsPer10In, int LinesPer10In, int PageWidth,
                                int PageLength, int FirstPage, int LastPage) {
    Start(CharsPer10In, LinesPer10In, PageWidth, PageLength, FirstPage, LastPage);
    std::optional<TScsStreamRead> Reader;
    if (!OpenSpool(Reader, SpoolPath))
        return false;
    Run(Sink, *Reader, HasAttributes, WholeFile);
    return true;
}

void TScsStreamFmt::ConvertOpenedInto(TFmtItemSink& Sink, TScsStreamRead& Reader, bool HasAttributes,
                                      bool WholeFile, int CharsPer10In, int LinesPer10In, int PageWidth,
                                      int PageLength, int FirstPage, int LastPage) {
    Start(CharsPer10In, LinesPer10In, PageWidth, PageLength, FirstPage, LastPage);
    Run(Sink, Reader, HasAttributes, WholeFile);
}

void TScsStreamFmt::Run(TFmtItemSink& Sink, TScsStreamRead& Reader, bool HasAttributes, bool WholeFile) {
    Reader.BeginRead(HasAttributes, WholeFile);
    FInputSize = Reader.Size();
    Begin(Sink, HasAttributes);
    Interpret(Reader);
    WriteHeader();
}

void TScsStreamFmt::ConvertBytesInto(TFmtItemSink& Sink, std::string_view Data, bool HasAttributes,
                                     int CharsPer10In, int LinesPer10In, int PageWidth, int PageLength,
                                     int FirstPage, int LastPage) {
    Start(CharsPer10In, LinesPer10In, PageWidth, PageLength, FirstPage, LastPage);
    TMemorySource Source(Data);
    FInputSize = static_cast<int64_t>(Data.size());
    Begin(Sink, HasAttributes);
    Interpret(Source);
    WriteHeader();
}

void TScsStreamFmt::Begin(TFmtItemSink& Sink, bool HasAttributes) {
    FWriter = &Sink;
    FHasAttributes = HasAttributes;
    Sink.FSetHeaderSoFar([this] { return MakeHeader(); });
}

size_t TScsStreamFmt::PutRun(std::string_view Bytes) {
    // The print position lives in locals for the run: the stores into the
    // line buffers could otherwise alias every member and force a reload.
    const auto* const In = reinterpret_cast<const unsigned char*>(Bytes.data());
    const size_t Size = Bytes.size();
    const int16_t* const Places = FPlaces.data();
    unsigned char* const Chars = FChars.data();
    unsigned char* const Bold = FBoldMarks.data();
    unsigned char* const Under = FUnderMarks.data();
    const int64_t StartColumn = FColumn;
    int64_t Column = StartColumn;
    int64_t High = FHighColumn;
    bool Marked = false;
    // The character byte B places at Column: -1 for a control (the run
    // ends), 0 when nothing is placed and nothing advances (a zero table
    // entry drops the byte, a column off the line drops the character).
    const auto Placed = [Places](unsigned char B, int64_t Column) -> int {
        const int Ch = Places[B];
        return Ch < 0 || static_cast<uint64_t>(Column - 1) < uint64_t(ScsLastColumn) ? Ch : 0;
    };
    size_t I = 0;
    if (Column > High && static_cast<uint64_t>(Column - 1) < uint64_t(ScsLastColumn) &&
        Bold[Column - 1] != Mark) {
        // The usual run: it starts past the highest column written, with no
        // bold run to carry on. Every character lands on a blank column, so
        // nothing is struck over, and a space may be stored as it leaves the
        // column blank: no branch on the text itself. A byte moves at most
        // one column on, so it ends by the end of the line at the latest;
        // the loop below goes on from there (and drops what is off the line).
        // Eight bytes go on the line at a time, as long as none of them is
        // a control, a dropped byte or an underscore: they are put down
        // without a test each, and one test of the eight says whether they
        // may stay; if not, the columns are blank again and the eight go
        // one by one.
        const size_t End = std::min(Size, static_cast<size_t>(ScsLastColumn - Column + 1));
        const uint16_t* const Plain = FPlain.data();
        size_t OneByOne = 0; // up to here
        while (I < End) {
            if (I >= OneByOne) {
                while (End - I >= 8) {
                    uint16_t Seen = 0;
#pragma GCC unroll 8
                    for (size_t K = 0; K < 8; ++K) {
                        const uint16_t Put = Plain[In[I + K]];
                        Chars[static_cast<size_t>(Column) + K] = static_cast<unsigned char>(Put);
                        Seen |= Put;
                    }
                    if (Seen & NotPlain) {
                        std::memset(Chars + Column, ' ', 8);
                        OneByOne = I + 8;
                        break;
                    }
                    Column += 8;
                    I += 8;
                }
                if (I == End)
                    break;
            }
            const int Ch = Places[In[I]];
            if (Ch <= 0) {
                if (Ch < 0)
                    break;
                ++I;
                continue;
            }
            const auto C = static_cast<size_t>(Column);
            if (Ch == '_') {
                Under[C] = Mark;
                Marked = true;
            } else {
                Chars[C] = Ch;
            }
            ++Column;
            ++I;
        }
        if (Column > StartColumn)
            High = Column - 1;
    }
    for (; I < Size; ++I) {
        const int Ch = Placed(In[I], Column);
        if (Ch < 0)
            break;
        if (Ch == 0)
            continue;
        const auto C = static_cast<size_t>(Column);
        if (Column > High) {
            // Past the highest column written, the line is still blank: no
            // character or underscore to strike over.
            High = Column;
            if (Ch == '_') {
                Under[C] = Mark;
                Marked = true;
            } else if (Ch != ' ') {
                Chars[C] = Ch;
            } else if (Bold[C - 1] == Mark) {
                Bold[C] = Mark; // a bold run continues over spaces
            }
        } else if (Ch == '_') {
            if (Under[C] == Mark)
                Bold[C] = Mark;
            Under[C] = Mark;
            Marked = true;
        } else if (Ch != ' ') {
            if (Chars[C] == Ch) {
                Bold[C] = Mark; // struck twice: bold
                Marked = true;
            }
            Chars[C] = Ch;
        } else if (Bold[C - 1] == Mark) {
            Bold[C] = Mark;
        }
        ++Column;
    }
    FColumn = Column;
    // Every character placed moved one column on; the column stays within
    // the line, so x moves at most a line further.
    FX += (Column - StartColumn) * FCharWidth;
    FHighColumn = static_cast<int>(High);
    FLineMarked = FLineMarked || Marked;
    return I;
}

template <class TSource> void TScsStreamFmt::Interpret(TSource& Source) {
    FInputPosition = 0;
    FX = 0;
    FOriginX = 0;
    FColumn = 1;
    FOriginColumn = 1;
    FHighColumn = 0;
    FLine = 1;
    FY = FLineHeight;
    FSeq = 0;
    while (!FStop) {
        std::string_view Block = Source.Peek();
        if (Block.empty()) {
            // The block is used up: one byte through the refill, then on.
            const int Byte = Source.ReadByte();
            if (Byte < 0)
                break;
            const char One = static_cast<char>(Byte);
            Consume(std::string_view(&One, 1));
            continue;
        }
        Source.Skip(Consume(Block));
    }
    if (FHighColumn > 0) {
        FLineEndRequest = FPageEndRequest = true;
        Flush();
    }
}

size_t TScsStreamFmt::Consume(std::string_view Block) {
    // Printable runs go through PutRun; controls and sequences byte by byte,
    // with the input position kept exact for the progress they may report.
    const int64_t Start = FInputPosition;
    size_t I = 0;
    while (I < Block.size() && !FStop) {
        if (FSeq == 0) {
            I += PutRun(Block.substr(I));
            if (I == Block.size())
                break;
        }
        const auto B = static_cast<unsigned char>(Block[I++]);
        FInputPosition = Start + static_cast<int64_t>(I);
        if (FSeq != 0)
            Sequence(B);
        else
            Control(B);
    }
    FInputPosition = Start + static_cast<int64_t>(I);
    return I;
}

void TScsStreamFmt::LineEnd() {
    FLineEndRequest = true;
    Flush();
}

void TScsStreamFmt::Control(unsigned char Byte) {
    switch (Byte) {
    case ScsHT:
        FColumn = Bound(FColumn + 5);
        FX = Bound(FX + 5 * FCharWidth);
        break;
    case ScsRNL:
    case ScsNL:
    case ScsIRS:
    case ScsLF:
    case ScsIRT:
        LineEnd();
        FColumn = 1;
        FX = 0;
        FLine = Bound(FLine + 1);
        FY = Bound(FY + FLineHeight);
        break;
    case ScsFF:
    case ScsRFF:
        FLineEndRequest = FPageEndRequest = true;
        Flush();
        FColumn = 1;
        FX = 0;
        FLine = 1;
        FY = FLineHeight;
        break;
    case ScsCR:
        // No flush: what follows overprints the line.
        FWidestLine = std::max<int64_t>(FWidestLine, FHighColumn);
        FHorizontalExtent = std::max(FHorizontalExtent, FX + FLeftMargin);
        FColumn = 1;
        FX = 0;
        break;
    case ScsBS:
    case ScsNBS:
        FColumn = Bound(FColumn - 1);
        FX = Bound(FX - FCharWidth);
        break;
    case ScsSPS:
        LineEnd();
        FY = Bound(FY - FLineHeight / 2);
        break;
    case ScsSBS:
        LineEnd();
        FY = Bound(FY + FLineHeight / 2);
        break;
    case ScsRPT:
    case ScsUBS: break;
    default: // transparent data, PP, CSP and the two-byte controls collect bytes
        FSeq = Byte;
        FSeqIndex = 0;
        FSeqLength = 0;
        FSeqClass = FSeqFunction = 0;
        FParams.fill(0);
        break;
    }
}

void TScsStreamFmt::Sequence(unsigned char Byte) {
    const int Index = FSeqIndex++;
    switch (FSeq) {
    case ScsTransparent:
        // The count byte, then that many bytes of data that are not printed here.
        if (Index == 0)
            FSeqLength = Byte + 1;
        if (FSeqIndex >= FSeqLength)
            FSeq = 0;
        break;
    case ScsPP:
        if (Index == 0) {
            FSeqFunction = Byte;
        } else {
            FSeq = 0;
            PresentationPosition(FSeqFunction, Byte);
        }
        break;
    case ScsCSP: ControlSequenceByte(Byte); break;
    default: // a control followed by one byte of its own
        FSeq = 0;
        break;
    }
}

void TScsStreamFmt::PresentationPosition(unsigned char Function, unsigned char N) {
    switch (Function) {
    case PpAHPP:
        FColumn = N;
        FX = (int64_t(N) - 1) * FCharWidth;
        FOriginColumn = 1;
        FOriginX = 0;
        break;
    case PpAVPP:
        LineEnd();
        FLine = N;
        FY = Bound(int64_t(N) * FLineHeight);
        break;
    case PpRHPP:
        FX = Bound(FX + int64_t(N) * FCharWidth);
        FColumn = Bound(FColumn + N);
        break;
    case PpRVPP:
        LineEnd();
        FLine = Bound(FLine + N);
        FY = Bound(FY + int64_t(N) * FLineHeight);
        break;
    default: break;
    }
}

void TScsStreamFmt::SetLineHeight(int64_t NewHeight) {
    LineEnd();
    FY = Bound(FY + (NewHeight - FLineHeight));
    FLineHeight = NewHeight;
    FLineHeightChanged = true;
}

void TScsStreamFmt::ControlSequenceByte(unsigned char Byte) {
    // Bytes after 0x2B: class (index 0), count k (index 1), then k - 1 more
    // bytes; a count of 0 or 1 ends the sequence at once.
    const int Index = FSeqIndex - 1;
    if (Index == 0) {
        FSeqClass = Byte;
        return;
    }
    if (Index == 1) {
        FSeqLength = Byte;
        if (Byte <= 1)
            FSeq = 0;
        return;
    }
    if (Index >= FSeqLength)
        FSeq = 0;
    const auto Param = [this](int N) { return int64_t(FParams[static_cast<size_t>(N)]); };
    const auto Pair = [&](int N) { return Param(N) * 256 + Param(N + 1); };

    if (FSeqClass == CspSLD) {
        if (Index == 2) {
            // SCS gives line spacing in 1/72 inch, so a line is 20 x p twips;
            // p = 0 means the 6-lpi default.
            SetLineHeight(Byte == 0 ? ScsDefaultLineHeight : 20 * int64_t(Byte));
        }
        return;
    }
    if (FSeqClass != CspClassD1 && FSeqClass != CspClassD2)
        return;
    if (Index == 2) {
        FSeqFunction = Byte;
        return;
    }
    const int N = Index - 2; // parameter number from 1
    if (N <= 4)
        FParams[static_cast<size_t>(N)] = Byte;

    if (FSeqClass == CspClassD1) {
        if (FSeqFunction == D1CodePage && N == 4) {
            FCodePage = static_cast<int>(Pair(3));
        } else if (FSeqFunction == D1Font && N == 4) {
            FInlineFlush = true;
            Flush();
            FFontId = Sat16(Pair(1));
            FCharWidth = Pair(3);
            FCharWidthChanged = true;
        }
        return;
    }
    switch (FSeqFunction) {
    case D2SHM:
        if (N == 2)
            FLeftMargin = Pair(1);
        break;
    case D2SLS:
        if (N == 2)
            SetLineHeight(Pair(1));
        break;
    case D2SCD:
        if (N == 2) {
            FInlineFlush = true;
            Flush();
            switch (Pair(1)) {
            case 5: FCharWidth = 288; break;
            case 10:
            case 255: FCharWidth = 144; break;
            case 11:
            case 12: FCharWidth = 120; break;
            case 15: FCharWidth = 96; break;
            default: break;
            }
            FCharWidthChanged = true;
        }
        break;
    case D2SPPS:
        FDataPageFormat = true;
        if (N == 2)
            FDataPageWidth = Pair(1);
        else if (N == 4)
            FDataPageLength = Pair(3);
        break;
    case D2TopMargin:
        if (N == 2)
            FTopMargin = Pair(1);
        break;
    default: break;
    }
}

void TScsStreamFmt::EmitRuns(int Last) {
    const int32_t Page = FPagesWritten + 1;
    auto Emit = [&](int Col, int End) {
        const auto C = static_cast<size_t>(Col);
        const std::string_view Text(reinterpret_cast<const char*>(FChars.data()) + Col,
                                    static_cast<size_t>(End - Col + 1));
        const int64_t X = (Col - FOriginColumn) * FCharWidth + FOriginX;
        FWriter->AddItem(Text, Page, Sat16(Col), Sat32(X + FLeftMargin), Sat16(FLine), Sat32(FY + FTopMargin),
                         FBoldMarks[C] == Mark, FUnderMarks[C] == Mark, Sat16(FCharWidth), Sat16(FLineHeight),
                         FFontId);
        FBlankPage = false;
    };
    if (!FLineMarked) {
        // No bold or underline mark on the line: nothing splits it, so it is
        // one run from its first character to its last.
        int Col = 1;
        while (FChars[static_cast<size_t>(Col)] == ' ')
            ++Col;
        Emit(Col, Last);
        return;
    }
    for (int Col = 1; Col <= Last;) {
        const auto C = static_cast<size_t>(Col);
        if (FChars[C] == ' ' && FUnderMarks[C] != Mark) {
            ++Col;
            continue;
        }
        int End = Col;
        while (End < Last && FBoldMarks[static_cast<size_t>(End) + 1] == FBoldMarks[C] &&
               FUnderMarks[static_cast<size_t>(End) + 1] == FUnderMarks[C])
            ++End;
        Emit(Col, End);
        Col = End + 1;
    }
}

void TScsStreamFmt::WriteBlankPage() {
    FWriter->AddItem(" ", FPagesWritten + 1, 1, 0, 1, 0, false, false, ScsDefaultCharWidth,
                     ScsDefaultLineHeight, ScsDefaultFontId);
}

void TScsStreamFmt::Flush() {
    if ((FInlineFlush || FLineEndRequest) && FHighColumn > 0) {
        int Last = FHighColumn;
        while (Last > 0 && FChars[static_cast<size_t>(Last)] == ' ' &&
               FUnderMarks[static_cast<size_t>(Last)] != Mark)
            --Last;
        if (!InRange(int64_t(FPagesSeen) + 1))
            FBlankPage = false; // the text of a page outside the range is dropped
        else if (Last > 0)
            EmitRuns(Last);
        FWidestLine = std::max<int64_t>(FWidestLine, FHighColumn);
        FHorizontalExtent = std::max(FHorizontalExtent, FX + FLeftMargin);
        FOriginColumn = FColumn;
        FOriginX = FX;
        const auto End = static_cast<size_t>(FHighColumn) + 1;
        std::fill(FChars.begin(), FChars.begin() + End, ' ');
        if (FLineMarked) {
            std::fill(FBoldMarks.begin(), FBoldMarks.begin() + End, NoMark);
            std::fill(FUnderMarks.begin(), FUnderMarks.begin() + End, NoMark);
            FLineMarked = false;
        }
    }
    if (FLineEndRequest) {
        if (FHighColumn > 0) {
            FLineTotal = std::max(FLineTotal, FLine);
            FVerticalExtent = std::max(FVerticalExtent, FY + FTopMargin);
        }
        FHighColumn = 0;
        FOriginColumn = 1;
        FOriginX = 0;
    }
    if (FPageEndRequest) {
        // An empty page still becomes a page, but only one the range keeps.
        if (FBlankPage && InRange(int64_t(FPagesSeen) + 1))
            WriteBlankPage();
        FBlankPage = true;
        ++FPagesSeen;
        if (InRange(FPagesSeen))
            ++FPagesWritten;
        // Past the range, or the document has stopped taking items (its
        // error stands): nothing further is of use.
        if (FPagesSeen > FLastPage || FWriter->Stopped())
            FStop = true;
        FPageCount = FPagesSeen;
        Progress();
    }
    FInlineFlush = FLineEndRequest = FPageEndRequest = false;
}

void TScsStreamFmt::Progress() {
    if (FOnProgress)
        FOnProgress(*this);
}

TFmtStreamHeader TScsStreamFmt::MakeHeader() const {
    const bool HasAttributes = FHasAttributes;
    TFmtStreamHeader H;
    H.Flags = (HasAttributes ? FmtHeaderAttributes : 0) | (FDataPageFormat ? FmtHeaderDataPageFormat : 0) |
              (FLineHeightChanged ? FmtHeaderLineHeightChanged : 0) |
              (FCharWidthChanged ? FmtHeaderCharWidthChanged : 0);
    H.Orientation = HasAttributes ? (FJobPageWidth < FJobPageLength ? 2 : 1) : 0;
    if (FDataPageFormat) {
        H.PageWidth = Sat32(FDataPageWidth);
        H.PageLength = Sat32(FDataPageLength);
        H.LeftMargin = Sat32(FLeftMargin);
        H.TopMargin = Sat32(FTopMargin);
    } else if (HasAttributes) {
        H.PageWidth = Sat32(FJobPageWidth);
        H.PageLength = Sat32(FJobPageLength);
    }
    H.Columns = Sat32(FWidestLine);
    H.Lines = Sat32(FLineTotal);
    H.HorizontalExtent = Sat32(FHorizontalExtent);
    H.VerticalExtent = Sat32(FVerticalExtent);
    if (HasAttributes) {
        H.CharWidth = Sat32(FStartCharWidth);
        H.LineHeight = Sat32(FStartLineHeight);
    } else if (FDataPageFormat) {
        H.CharWidth = ScsDefaultCharWidth;
        H.LineHeight = ScsDefaultLineHeight;
    }
    H.LastPage = FWriter ? FWriter->LastPage() : 0;
    return H;
}

void TScsStreamFmt::WriteHeader() {
    FWriter->Close(MakeHeader());
    FPageCount = FWriter->LastPage();
    FWriter->FSetHeaderSoFar(nullptr);
    FWriter = nullptr;
    Progress();
}
