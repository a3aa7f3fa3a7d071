#pragma once
// Host code-page tables: EBCDIC to single-byte ANSI, one table per host language.
//
// Spooled output from the host arrives in EBCDIC; each host language (the
// host's code-page number, e.g. 37 or 273) has its own table. The object also
// holds what the PDF writer needs to draw a language (normal and bold font
// names, an encoding, an embed flag, a Thai-font flag) and one registry of
// font names by font id. Everything is read once, by the constructor, from the
// files Ebcdic*.txt of one folder (names matched without regard to case and
// loaded in a sorted, fixed order); the exact name "Ebcdic.txt" is the default
// table (language 0). Language 65535 asks FindTable and GetTable for slot 0.
//
// Threads: after construction the tables, names and ids are only read. The
// lookups (GetTable, FindTable) and Recode change LastLanguage and the cached
// reverse table, so callers that use Recode or read LastLanguage after their
// own lookup must hold one lock of theirs around both.
//
// Bad input: an unreadable file, a malformed keyword line and a table row
// whose code is not hexadecimal are skipped; skipped rows and files, tables
// whose digits are wrong and names that give no language are listed in
// Warnings() for the caller to log. A missing or invalid table is reported by
// GetTable and Recode as a KvError with code ErrTranslationTable.

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The error code a missing or invalid table gives a job or the engine start.
inline constexpr int ErrTranslationTable = 2;
inline constexpr const char* TextMissingTable = "Missing Translation table for Language: ";
inline constexpr const char* TextInvalidTable = "Invalid Translation table for Language: ";

// The language that stands for slot 0 (the default table) in lookups.
inline constexpr int LanguageSlotZero = 65535;

// EBCDIC code to ANSI character; 0 means "no character".
using TTransBytes = std::array<unsigned char, 256>;

class TTransTable {
public:
    static constexpr int SlotCount = 16;     // slot 0 default + 15 numbered languages
    static constexpr int FontNameCount = 16; // distinct names of ":FID" lines
    static constexpr int FontIdCount = 90;   // registered font ids

    // Loads every Ebcdic*.txt of Folder. Never throws for bad files.
    explicit TTransTable(std::string_view Folder);

    const std::string& Folder() const { return FFolder; }

    // The table of Language (borrowed; lives as long as this object). Throws
    // KvError(ErrTranslationTable) "Missing Translation table for Language: <n>"
    // followed by the languages loaded and how to add one, or "Invalid
    // Translation table for Language: <n>" (F0..F9 not "0".."9").
    const TTransBytes& GetTable(int Language);
    // The table of Language or nullptr; sets LastLanguage when found.
    const TTransBytes* FindTable(int Language);

    // Per-language drawing settings; the defaults when the language has no table.
    std::string NormalFont(int Language) const; // "Courier"
    std::string BoldFont(int Language) const;   // "Courier-Bold"
    // "host", "builtin", "macroman" or the code-page number (at most 4 digits).
    std::string EncodingName(int Language) const;
    bool EmbedFont(int Language) const;
    bool IsThaiFont(int Language) const;
    // Font name of the first registration of Id; empty when none.
    std::string FontOfId(int Id) const;

    // First numbered language whose table equals the default table; else 37.
    int DefaultLanguage() const;
    // Re-translates Text, translated with FromLanguage's table, into
    // ToLanguage's characters through the EBCDIC codes. Throws like GetTable
    // (missing table) for FromLanguage or ToLanguage.
    std::string Recode(std::string_view Text, int ToLanguage, int FromLanguage);

    int LastLanguage() const { return FLastLanguage; }
    // Numbered languages loaded, in slot order, comma-separated ("37,273").
    const std::string& Languages() const { return FLanguages; }
    // The file name (no folder) a numbered language's table was loaded
    // from ("Ebcdic037.txt"); empty when the language has none.
    std::string FileOfLanguage(int Language) const;
    // The name of the default table's file, and the name of a numbered
    // table: "Ebcdic0" and the language ("Ebcdic037.txt", "Ebcdic0273.txt"),
    // as the tables are delivered. NumberedFileRule gives the same rule for
    // people: "Ebcdic0<page>.txt".
    static std::string DefaultFileName();
    static std::string NumberedFileName(int Language);
    static std::string NumberedFileRule();
    // Whether a file of that name is one of the tables Ebcdic*.txt (letter
    // case aside), which the constructor loads.
    static bool IsTableFileName(std::string_view Name);
    // What is loaded, for the log at start: "Host languages loaded from
    // <folder>: 37,273 (15 numbered tables at most); default language 37".
    std::string LoadedText() const;
    // Lines and files skipped while loading, each with its reason
    // ("Ebcdic037.txt: line 7: ...", "Ebcdic0273.txt: cannot be read
    // (Permission denied); file skipped", "...: malformed: ...", "...: no
    // slot: ..."), for the log.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

    // Translates EBCDIC bytes through Table, dropping codes without a character.
    static std::string Translate(const TTransBytes& Table, std::string_view Ebcdic);

    // Loading steps, public for the configuration program and tests.
    // Language number of a file name without extension: "Ebcdic037" gives 37,
    // "Ebcdic01140" 1140, "Ebcdic1140" -1 (the number must follow a "0").
    static int LanguageOfName(std::string_view Name);

private:
    struct TSlot {
        bool Loaded = false;
        bool HasTable = false;
        TTransBytes Table{};
        std::string NormalFont;
        std::string BoldFont;
        bool Embed = false;
        int Encoding = 0;
        int Language = -1;
        bool Thai = false;
        std::string FileName;
    };
    struct TFontId {
        int Id = -1;
        int NameIndex = -1;
    };

    void LoadTables(const std::string& Folder);
    void LoadTableFile(const std::string& Path, std::string_view FileName);
    void AddFontId(std::string_view Body);
    const TSlot* FindSlot(int Language) const;
    // The error text of a language without a table: the system's text, the
    // languages there are and how to add one.
    std::string MissingText(int Language) const;
    int FindSlotIndex(int Language) const;

    std::string FFolder;
    std::array<TSlot, SlotCount> FSlots;
    std::array<std::string, FontNameCount> FFontNames;
    std::array<TFontId, FontIdCount> FFontIds;
    TTransBytes FReverse{};
    int FReverseLanguage = -1;
    int FLastLanguage = 0;
    std::string FLanguages;
    std::vector<std::string> FWarnings;
};
