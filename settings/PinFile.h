#pragma once
// In-memory INI file with the system's value encodings.
//
// Every INI-format file of Korvel (settings, markups, job control files,
// window state, overlay instructions) is read and written through TPinFile.
// The object holds the whole file; nothing reaches the disk but through
// UpdateFile, which writes the file anew with CR LF line ends (through a
// temporary file and a rename, so a reader never sees half a file). Section
// and key names are compared without regard to case; the first occurrence of
// a name wins. An absent file reads as empty. One object per user and thread.
//
// A file read from text is written back as it was, line by line: comments
// (";" lines), blank lines, lines before the first section and the spelling
// of every line a write did not touch stay, so an administrator's notes in a
// settings file survive a program's change. A changed key's line is written
// as KEY=VALUE in its place; a new key follows the last entry of its section;
// a new section ends the file. A blank line ends each section that does not
// end with a blank or comment line already.
//
// Single-line values are written with every character below 32 replaced by a
// blank: no value can start a new key or section.
//
// The files administrators edit (the settings Korvel.ini and Korvel.inx,
// the markups *.mku; known by their names, IsEditedFile) keep
// Windows-1252 text, but an editor may save one in UTF-8: such a file is
// read in UTF-8 (KvReadEditedText), its values are Windows-1252 as every
// other file's, and it is written back in UTF-8. A line of it with a
// character Windows-1252 lacks makes it no settings text (TextFault,
// UnkeptLine), and it must not be written over. Every other file (control
// files, window state) is read and written byte for byte.

#include <string>
#include <string_view>
#include <vector>

#include "platform/KvFile.h"

using TStringList = std::vector<std::string>;

class TPinFile {
public:
    explicit TPinFile(std::string FileName);
    // A file parsed from bytes (fuzzing, tests, data already in memory);
    // UpdateFile then writes to FileName when one is given.
    static TPinFile FromText(std::string_view Text, std::string FileName = {});

    const std::string& FileName() const { return FFileName; }
    // Why the bytes read cannot be a text of sections and keys, as a clause
    // for a reader to name ("it is saved as UTF-16, ..."): a UTF-16
    // byte-order mark, a NUL byte, or lines none of which is a section
    // line. Empty for such a text, and for one of blank and comment lines
    // alone (an empty file too).
    const std::string& TextFault() const { return FTextFault; }
    // An edited file read in UTF-8 (and written back so).
    bool SavedInUtf8() const { return FUtf8; }
    // The first line of an edited file in UTF-8 that holds a character
    // Windows-1252 lacks; 0 when there is none.
    size_t UnkeptLine() const { return FUnkeptLine; }
    // A file of that name is one administrators edit.
    static bool IsEditedFile(std::string_view FileName);
    // A value this file gave, in UTF-8: an edited file's values are
    // Windows-1252, whatever form it is saved in; any other file's are its
    // bytes as saved, read by the rule of host texts (KvHostTextToUtf8), so
    // a value saved in UTF-8 is that text.
    std::string ValueInUtf8(std::string_view Value) const;

    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
    void WriteInteger(std::string_view Section, std::string_view Ident, int64_t Value);
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);

    std::string ReadCrypt(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    void WriteCrypt(std::string_view Section, std::string_view Ident, std::string_view Value);
    float ReadFloat(std::string_view Section, std::string_view Ident, float Default) const;
    // Writes "." as separator whatever the locale, with 2 to MaxDecimals decimals.
    void WriteFloat(std::string_view Section, std::string_view Ident, double Value, int MaxDecimals = 4);
    // Writes a single-precision Value by a number picture (KvFormatFloat,
    // "####0.00##" and the like), "." as separator whatever the locale.
    void WriteFloat(std::string_view Section, std::string_view Ident, std::string_view Format, float Value);
    std::string ReadText(std::string_view Section, std::string_view Ident, bool UrlDecode) const;
    void ReadLines(TStringList& Lines, std::string_view Section, std::string_view Ident,
                   bool UrlDecode) const;
    void WriteText(std::string_view Section, std::string_view Ident, std::string_view Text, bool UrlEncode);
    void WriteLines(const TStringList& Lines, std::string_view Section, std::string_view Ident,
                    bool UrlEncode);
    std::string ReadUrlEncoded(std::string_view Section, std::string_view Ident,
                               std::string_view Default) const;
    // Writes Value in the escaped form of UrlEncodeText.
    void WriteUrlEncoded(std::string_view Section, std::string_view Ident, std::string_view Value);
    std::string ReadHexChars(std::string_view Section, std::string_view Ident,
                             std::string_view Default) const;
    char ReadChar(std::string_view Section, std::string_view Ident, std::string_view Default) const;

    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;
    void DeleteKey(std::string_view Section, std::string_view Ident);
    void EraseSection(std::string_view Section);
    // Section names in file order.
    TStringList ReadSections() const;
    // Key names of a section in order (entries without "=" are left out).
    TStringList ReadSection(std::string_view Section) const;
    // Entries of a section as stored, "key=value" or the bare line.
    TStringList ReadSectionValues(std::string_view Section) const;

    // One key a reader asked for: its section and name as the reader gave
    // them, the kind of value read and the default the reader gives when the
    // key is missing, as text.
    struct TKeyRead {
        std::string Section, Ident, Kind, Default;
    };
    // Makes every later read note its key in Log (the first read of a key
    // only), so a reader's keys and defaults can be listed from the reader
    // itself; nullptr stops it. Log must outlive the reads.
    void RecordReads(std::vector<TKeyRead>* Log) const { FReads = Log; }

    // The file's text, its values in Windows-1252.
    std::string Text() const;
    // The file's bytes as UpdateFile writes them: Text, in UTF-8 for an
    // edited file read in UTF-8 or whose bytes would read as UTF-8; another
    // file (a job's control file) byte for byte.
    std::string Bytes() const;
    // Writes the whole file anew, as far towards the disk as Sync says, and
    // owned as Owner says (KvFileOwner::Kept for the settings and markups
    // that administrators edit); throws KvError when it cannot be created.
    void UpdateFile(KvWriteSync Sync = KvWriteSync::File, KvFileOwner Owner = KvFileOwner::Writer) const;

private:
    enum class TLine { Key, Bare, Note };
    struct TEntry {
        std::string Key;   // empty for a line without "="
        std::string Value; // the whole line when Key is empty
        bool HasKey = false;
        // Key: a "KEY=VALUE" line; Bare: a line without "=" that readers of
        // section values see; Note: a comment or blank line, kept in Text only.
        TLine Kind = TLine::Bare;
        // The line as read, written back until a write changes the entry.
        std::string Raw;
        bool Counts() const { return Kind != TLine::Note; }
        void SetValue(std::string V) {
            Value = std::move(V);
            Raw.clear();
        }
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
        // The header line as read; empty for a section a write made.
        std::string RawHeader;
    };

    // Multi-line values use the keys <Ident>01 to <Ident>99.
    static constexpr int MaxLines = 99;
    // n when Entry's key is Ident followed by n in two digits, else 0.
    static int LineNumberOf(const TEntry& Entry, std::string_view Ident);

    void Parse(std::string_view Text);
    const TSection* FindSection(std::string_view Name) const;
    TSection* FindSection(std::string_view Name);
    const TEntry* FindEntry(std::string_view Section, std::string_view Ident) const;
    void NoteRead(std::string_view Section, std::string_view Ident, std::string_view Kind,
                  std::string_view Default) const;

    std::string FFileName;
    // The lines before the first section, as read.
    std::vector<std::string> FPreamble;
    std::vector<TSection> FSections;
    std::string FTextFault;
    bool FUtf8 = false;
    size_t FUnkeptLine = 0;
    mutable std::vector<TKeyRead>* FReads = nullptr;
};

// The escaped text form: "*#%<>+" and bytes 128-255 as "%XX", blank as "+",
// byte 0 dropped, everything else unchanged.
std::string UrlEncodeText(std::string_view Text);
std::string UrlDecodeText(std::string_view Text);
