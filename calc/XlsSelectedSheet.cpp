#include "calc/XlsSelectedSheet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <string_view>
#include <vector>

#include <zip.h>

#include "platform/KvError.h"

namespace {

// Record types of the workbook stream.
constexpr uint16_t RecordBof = 0x0809;
constexpr uint16_t RecordEof = 0x000A;
constexpr uint16_t RecordWindow1 = 0x003D;
constexpr uint16_t RecordBoundSheet = 0x0085;
constexpr uint16_t RecordWindow2 = 0x023E;
// WINDOW2 flags: the sheet is selected, and it is the one shown.
constexpr uint16_t Window2Selected = 0x0200;
constexpr uint16_t Window2Shown = 0x0400;

constexpr uint32_t EndOfChain = 0xFFFFFFFE;
constexpr uint32_t FreeSector = 0xFFFFFFFF;
constexpr uint8_t EntryStream = 2;
constexpr uint8_t EntryRoot = 5;

uint16_t Get16(const std::vector<unsigned char>& B, size_t At) {
    return static_cast<uint16_t>(B[At] | B[At + 1] << 8);
}
uint32_t Get32(const std::vector<unsigned char>& B, size_t At) {
    return static_cast<uint32_t>(B[At]) | static_cast<uint32_t>(B[At + 1]) << 8 |
           static_cast<uint32_t>(B[At + 2]) << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}

[[noreturn]] void Refuse(const std::string& Reason) { throw KvError(ErrGeneral, Reason); }

// The compound file and the workbook stream inside it: the stream's bytes
// are reached through the file offsets of its sectors, or of its mini
// sectors when the stream is below the file's mini stream cutoff.
class TWorkbookStream {
public:
    explicit TWorkbookStream(std::vector<unsigned char>& File) : FFile(File) {}

    void Open() {
        static const unsigned char Signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (FFile.size() < 512 || std::memcmp(FFile.data(), Signature, sizeof Signature) != 0)
            Refuse("the file is no Excel 97 workbook");
        const uint16_t Shift = Get16(FFile, 0x1E);
        const uint16_t MiniShift = Get16(FFile, 0x20);
        if ((Shift != 9 && Shift != 12) || MiniShift != 6)
            Refuse("the workbook's compound file has sectors of an unknown size");
        FSector = size_t{1} << Shift;
        ReadFat();
        std::vector<size_t> Directory;
        Offsets(Chain(FFat, Get32(FFile, 0x30)), Directory);
        const uint32_t Cutoff = Get32(FFile, 0x38);
        size_t Root = 0;
        for (const size_t Offset : Directory)
            for (size_t Entry = Offset; Entry + 128 <= Offset + FSector; Entry += 128) {
                if (FFile[Entry + 0x42] == EntryRoot && Root == 0)
                    Root = Entry;
                if (FFile[Entry + 0x42] != EntryStream || !NameIs(Entry, u"Workbook"))
                    continue;
                const uint32_t Size = Get32(FFile, Entry + 0x78);
                const uint32_t Start = Get32(FFile, Entry + 0x74);
                if (Size >= Cutoff) {
                    FUnit = FSector;
                    Offsets(Chain(FFat, Start), FStream);
                } else {
                    // A small workbook lies in the mini stream, which the
                    // root entry's sectors hold.
                    if (Root == 0)
                        Refuse("the workbook's compound file has no root entry");
                    std::vector<size_t> MiniStream;
                    Offsets(Chain(FFat, Get32(FFile, Root + 0x74)), MiniStream);
                    const std::vector<uint32_t> MiniFat = ReadMiniFat();
                    FUnit = 64;
                    for (const uint32_t Id : Chain(MiniFat, Start)) {
                        const size_t At = static_cast<size_t>(Id) * FUnit;
                        if (At / FSector >= MiniStream.size())
                            Refuse("the workbook stream lies outside the file's mini stream");
                        FStream.push_back(MiniStream[At / FSector] + At % FSector);
                    }
                }
                FSize = std::min<size_t>(Size, FStream.size() * FUnit);
                return;
            }
        Refuse("the file holds no workbook stream");
    }

    size_t Size() const { return FSize; }
    uint16_t Read16(size_t Position) const {
        return static_cast<uint16_t>(FFile[At(Position)] | FFile[At(Position + 1)] << 8);
    }
    uint32_t Read32(size_t Position) const {
        return static_cast<uint32_t>(Read16(Position)) | static_cast<uint32_t>(Read16(Position + 2)) << 16;
    }
    void Write16(size_t Position, uint16_t Value) {
        FFile[At(Position)] = static_cast<unsigned char>(Value & 0xFF);
        FFile[At(Position + 1)] = static_cast<unsigned char>(Value >> 8);
    }

private:
    size_t At(size_t Position) const { return FStream[Position / FUnit] + Position % FUnit; }

    void ReadFat() {
        std::vector<uint32_t> FatSectors;
        for (size_t I = 0; I < 109; ++I)
            if (const uint32_t Id = Get32(FFile, 0x4C + I * 4); Id != FreeSector)
                FatSectors.push_back(Id);
        uint32_t Difat = Get32(FFile, 0x44);
        for (uint32_t Count = Get32(FFile, 0x48); Count > 0 && Difat < EndOfChain; --Count) {
            const size_t Offset = SectorOffset(Difat);
            for (size_t I = 0; I + 1 < FSector / 4; ++I)
                if (const uint32_t Id = Get32(FFile, Offset + I * 4); Id != FreeSector)
                    FatSectors.push_back(Id);
            Difat = Get32(FFile, Offset + FSector - 4);
        }
        for (const uint32_t Id : FatSectors) {
            const size_t Offset = SectorOffset(Id);
            for (size_t I = 0; I < FSector / 4; ++I)
                FFat.push_back(Get32(FFile, Offset + I * 4));
        }
        if (FFat.empty())
            Refuse("the workbook's compound file has no sector table");
    }

    std::vector<uint32_t> ReadMiniFat() const {
        std::vector<uint32_t> MiniFat;
        std::vector<size_t> Sectors;
        Offsets(Chain(FFat, Get32(FFile, 0x3C)), Sectors);
        for (const size_t Offset : Sectors)
            for (size_t I = 0; I < FSector / 4; ++I)
                MiniFat.push_back(Get32(FFile, Offset + I * 4));
        return MiniFat;
    }

    // The ids of a chain of Table from Id on; a chain that loops, leaves the
    // table or ends nowhere is refused.
    static std::vector<uint32_t> Chain(const std::vector<uint32_t>& Table, uint32_t Id) {
        std::vector<uint32_t> Ids;
        while (Id < EndOfChain - 4) {
            if (Id >= Table.size() || Ids.size() > Table.size())
                Refuse("a sector chain of the workbook's compound file is broken");
            Ids.push_back(Id);
            Id = Table[Id];
        }
        if (Id != EndOfChain || Ids.empty())
            Refuse("a sector chain of the workbook's compound file is broken");
        return Ids;
    }

    void Offsets(const std::vector<uint32_t>& Ids, std::vector<size_t>& Out) const {
        Out.clear();
        for (const uint32_t Id : Ids)
            Out.push_back(SectorOffset(Id));
    }

    size_t SectorOffset(uint32_t Id) const {
        const size_t Offset = (static_cast<size_t>(Id) + 1) * FSector;
        if (Offset + FSector > FFile.size())
            Refuse("a sector of the workbook's compound file lies past its end");
        return Offset;
    }

    bool NameIs(size_t Entry, std::u16string_view Name) const {
        if (Get16(FFile, Entry + 0x40) != (Name.size() + 1) * 2)
            return false;
        for (size_t I = 0; I < Name.size(); ++I)
            if (Get16(FFile, Entry + I * 2) != Name[I])
                return false;
        return true;
    }

    std::vector<unsigned char>& FFile;
    size_t FSector = 512;
    // The size of the pieces FStream lists: a sector or a mini sector.
    size_t FUnit = 512;
    std::vector<uint32_t> FFat;
    std::vector<size_t> FStream;
    size_t FSize = 0;
};

// Calls Visit(type, position of the data) for each record of the substream
// that begins at Start, leaving out the substreams inside it (a chart's
// BOF...EOF on its sheet).
void WalkSubstream(const TWorkbookStream& Stream, size_t Start, const std::string& What,
                   const std::function<void(uint16_t, size_t, uint16_t)>& Visit) {
    int Depth = 0;
    for (size_t Position = Start; Position + 4 <= Stream.Size();) {
        const uint16_t Type = Stream.Read16(Position);
        const uint16_t Length = Stream.Read16(Position + 2);
        if (Position + 4 + Length > Stream.Size())
            break;
        if (Position == Start && Type != RecordBof)
            Refuse(What + " does not begin where the workbook says");
        if (Type == RecordBof)
            ++Depth;
        else if (Depth == 1)
            Visit(Type, Position + 4, Length);
        if (Type == RecordEof && --Depth == 0)
            return;
        Position += 4 + size_t{Length};
    }
    Refuse(What + " is cut short");
}

} // namespace

void KvSetXlsSelectedSheet(const std::string& Path, int Sheet) {
    try {
        std::vector<unsigned char> File;
        {
            std::ifstream In(Path, std::ios::binary);
            if (!In)
                Refuse("the file cannot be read");
            File.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        }
        TWorkbookStream Stream(File);
        Stream.Open();
        // The workbook globals: the window and where each sheet begins.
        size_t Window1 = 0;
        std::vector<size_t> Sheets;
        WalkSubstream(Stream, 0, "the workbook's globals", [&](uint16_t Type, size_t At, uint16_t Length) {
            if (Type == RecordWindow1 && Length >= 18)
                Window1 = At;
            else if (Type == RecordBoundSheet && Length >= 6)
                Sheets.push_back(Stream.Read32(At));
        });
        if (Window1 == 0)
            Refuse("the workbook has no window record");
        if (Sheet < 0 || static_cast<size_t>(Sheet) >= Sheets.size())
            Refuse("the workbook has no sheet " + std::to_string(Sheet + 1) + " (it has " +
                   std::to_string(Sheets.size()) + ")");
        // Each sheet's own window: only the chosen one is selected and shown.
        std::vector<size_t> Windows(Sheets.size(), 0);
        for (size_t Index = 0; Index < Sheets.size(); ++Index)
            WalkSubstream(Stream, Sheets[Index], "sheet " + std::to_string(Index + 1),
                          [&](uint16_t Type, size_t At, uint16_t Length) {
                              if (Type == RecordWindow2 && Length >= 2)
                                  Windows[Index] = At;
                          });
        if (Windows[static_cast<size_t>(Sheet)] == 0)
            Refuse("sheet " + std::to_string(Sheet + 1) + " has no window record");
        for (size_t Index = 0; Index < Windows.size(); ++Index) {
            if (Windows[Index] == 0)
                continue;
            uint16_t Flags = Stream.Read16(Windows[Index]);
            Flags = static_cast<uint16_t>(Index == static_cast<size_t>(Sheet)
                                              ? Flags | Window2Selected | Window2Shown
                                              : Flags & ~(Window2Selected | Window2Shown));
            Stream.Write16(Windows[Index], Flags);
        }
        // WINDOW1: the tab shown, the first tab of the bar, one tab selected.
        Stream.Write16(Window1 + 10, static_cast<uint16_t>(Sheet));
        if (Stream.Read16(Window1 + 12) > Sheet)
            Stream.Write16(Window1 + 12, static_cast<uint16_t>(Sheet));
        Stream.Write16(Window1 + 14, 1);

        std::fstream Out(Path, std::ios::binary | std::ios::in | std::ios::out);
        if (!Out)
            Refuse("the file cannot be written");
        Out.write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
        if (!Out.flush())
            Refuse("the file cannot be written");
    } catch (const KvError& Error) {
        throw KvError(ErrGeneral, "The selected sheet cannot be marked in the workbook: " + Error.Text(),
                      Path);
    }
}

namespace {

// The start of the first element Name at or after From ("<Name" followed
// by a blank, "/" or ">"); npos for none.
size_t FindTag(const std::string& Xml, std::string_view Name, size_t From = 0) {
    const std::string Open = "<" + std::string(Name);
    for (size_t At = Xml.find(Open, From); At != std::string::npos; At = Xml.find(Open, At + 1)) {
        const size_t After = At + Open.size();
        if (After < Xml.size() && std::string_view(" \t\r\n/>").find(Xml[After]) != std::string_view::npos)
            return At;
    }
    return std::string::npos;
}

// The value of attribute Name of the element starting at Tag; empty for none.
std::string Attribute(const std::string& Xml, size_t Tag, std::string_view Name) {
    const size_t End = Xml.find('>', Tag);
    const std::string Key = " " + std::string(Name) + "=\"";
    const size_t At = Xml.find(Key, Tag);
    if (At == std::string::npos || At > End)
        return {};
    const size_t Start = At + Key.size();
    return Xml.substr(Start, Xml.find('"', Start) - Start);
}

// Sets attribute Name of the element starting at Tag to Value.
void SetAttribute(std::string& Xml, size_t Tag, std::string_view Name, std::string_view Value) {
    size_t End = Xml.find('>', Tag);
    if (End == std::string::npos)
        Refuse("an element of the workbook is cut short");
    const std::string Key = " " + std::string(Name) + "=\"";
    const size_t At = Xml.find(Key, Tag);
    if (At != std::string::npos && At < End) {
        const size_t Start = At + Key.size();
        Xml.replace(Start, Xml.find('"', Start) - Start, Value);
        return;
    }
    if (End > Tag && Xml[End - 1] == '/')
        --End;
    Xml.insert(End, Key + std::string(Value) + "\"");
}

class TZip {
public:
    explicit TZip(const std::string& Path) {
        int Error = 0;
        FArchive = zip_open(Path.c_str(), 0, &Error);
        if (!FArchive) {
            zip_error_t Reason;
            zip_error_init_with_code(&Reason, Error);
            const std::string Text = zip_error_strerror(&Reason);
            zip_error_fini(&Reason);
            Refuse("the file is no Excel 2007 workbook (" + Text + ")");
        }
    }
    ~TZip() {
        if (FArchive)
            zip_discard(FArchive);
    }
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    std::string Read(const std::string& Name) {
        const zip_int64_t Index = zip_name_locate(FArchive, Name.c_str(), 0);
        zip_stat_t Stat;
        zip_file_t* File = nullptr;
        if (Index < 0 || zip_stat_index(FArchive, static_cast<zip_uint64_t>(Index), 0, &Stat) != 0 ||
            !(Stat.valid & ZIP_STAT_SIZE) ||
            !(File = zip_fopen_index(FArchive, static_cast<zip_uint64_t>(Index), 0)))
            Refuse("the workbook has no readable part " + Name);
        std::string Text(static_cast<size_t>(Stat.size), '\0');
        const zip_int64_t Got = zip_fread(File, Text.data(), Stat.size);
        zip_fclose(File);
        if (Got != static_cast<zip_int64_t>(Stat.size))
            Refuse("the workbook's part " + Name + " cannot be read");
        return Text;
    }

    // The part's new text, written by Commit.
    void Replace(const std::string& Name, std::string Text) {
        const zip_int64_t Index = zip_name_locate(FArchive, Name.c_str(), 0);
        FTexts.push_back(std::move(Text));
        zip_source_t* Source = zip_source_buffer(FArchive, FTexts.back().data(), FTexts.back().size(), 0);
        if (Index < 0 || !Source ||
            zip_file_replace(FArchive, static_cast<zip_uint64_t>(Index), Source, 0) < 0) {
            if (Source)
                zip_source_free(Source);
            Refuse("the workbook's part " + Name + " cannot be replaced: " + zip_strerror(FArchive));
        }
    }

    void Commit() {
        if (zip_close(FArchive) != 0)
            Refuse(std::string("the workbook cannot be written: ") + zip_strerror(FArchive));
        FArchive = nullptr;
    }

private:
    zip_t* FArchive = nullptr;
    // The buffers of replaced parts live until the archive is written.
    std::list<std::string> FTexts;
};

} // namespace

void KvSetXlsxSelectedSheet(const std::string& Path, int Sheet) {
    try {
        TZip Zip(Path);
        std::string Book = Zip.Read("xl/workbook.xml");
        // The sheets in tab order, and the parts that hold them.
        const std::string Relations = Zip.Read("xl/_rels/workbook.xml.rels");
        std::map<std::string, std::string> Targets;
        for (size_t At = FindTag(Relations, "Relationship"); At != std::string::npos;
             At = FindTag(Relations, "Relationship", At + 1)) {
            std::string Target = Attribute(Relations, At, "Target");
            Target = Target.rfind('/', 0) == 0 ? Target.substr(1) : "xl/" + Target;
            Targets[Attribute(Relations, At, "Id")] = Target;
        }
        std::vector<std::string> Parts;
        for (size_t At = FindTag(Book, "sheet", FindTag(Book, "sheets")); At != std::string::npos;
             At = FindTag(Book, "sheet", At + 1)) {
            const auto Target = Targets.find(Attribute(Book, At, "r:id"));
            if (Target == Targets.end())
                Refuse("sheet " + std::to_string(Parts.size() + 1) + " names no part of the workbook");
            Parts.push_back(Target->second);
        }
        if (Sheet < 0 || static_cast<size_t>(Sheet) >= Parts.size())
            Refuse("the workbook has no sheet " + std::to_string(Sheet + 1) + " (it has " +
                   std::to_string(Parts.size()) + ")");
        const size_t View = FindTag(Book, "workbookView");
        if (View == std::string::npos)
            Refuse("the workbook has no window record");
        // The tab shown, and the first tab of the bar.
        SetAttribute(Book, View, "activeTab", std::to_string(Sheet));
        const std::string First = Attribute(Book, View, "firstSheet");
        if (!First.empty() && First.find_first_not_of("0123456789") == std::string::npos &&
            First.size() < 6 && std::stoi(First) > Sheet)
            SetAttribute(Book, View, "firstSheet", std::to_string(Sheet));
        // Only the chosen sheet is selected.
        std::vector<std::string> Views;
        for (size_t Index = 0; Index < Parts.size(); ++Index) {
            std::string Part = Zip.Read(Parts[Index]);
            const size_t Tag = FindTag(Part, "sheetView");
            if (Tag == std::string::npos) {
                if (Index == static_cast<size_t>(Sheet))
                    Refuse("sheet " + std::to_string(Sheet + 1) + " has no window record");
                continue;
            }
            SetAttribute(Part, Tag, "tabSelected", Index == static_cast<size_t>(Sheet) ? "true" : "false");
            Zip.Replace(Parts[Index], std::move(Part));
        }
        Zip.Replace("xl/workbook.xml", std::move(Book));
        Zip.Commit();
    } catch (const KvError& Error) {
        throw KvError(ErrGeneral, "The selected sheet cannot be marked in the workbook: " + Error.Text(),
                      Path);
    }
}
