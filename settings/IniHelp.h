#pragma once
// What each key of Korvel.ini and of a markup means, for people.
//
// The settings reference (korvel-tool settings --explain and --reference,
// the korvel.ini(5) page, the Help folder and doc/settings-reference.md) is
// written from this table joined with the keys, kinds and defaults the
// settings reader itself asks for: SettingsKeys runs TIniDesc::ReadSettings
// over a file that records its reads (TPinFile::RecordReads), so a key the
// reader learns shows up at once, and a test fails while it has no
// description here. A whole number's range comes from its settings field
// (TIniDescField::Limits). The table only adds what the reader cannot say:
// the values of a key without limits, when a change takes effect, whether
// a markup may carry the key, and the meaning.
//
// Plain data and pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

// When a changed value is used.
enum class TKeyTakes {
    Reload,  // for the next job once the service rereads its settings
    Start,   // at the service's next start
    Desktop, // read by the desktop programs only (korvel, korvel-cntrl, korvel-opt)
    Markup,  // a markup key: read with the markup for each job
};

struct TKeyHelp {
    std::string_view Section;
    std::string_view Key;
    // The values the key takes; empty: any of its kind, or the limits of its
    // settings field (TIniDescField), which the reference shows instead.
    std::string_view Range;
    TKeyTakes Takes;
    bool InMarkup; // a markup may carry the key for its jobs
    std::string_view Text;
    std::string_view Default = {}; // shown instead of the reader's default
};

// Every described key: Korvel.ini's sections in file order, then the keys
// only markups have.
const std::vector<TKeyHelp>& KeyHelpTable();
// The section under which a section's keys are described: an overlay slot
// IMAGE1 to IMAGE19 is described as IMAGE, an extraction rule EXTRACT1 to
// EXTRACT20 (or EXTRACT) as ExtractSections; any other section as itself.
inline constexpr std::string_view ExtractSections = "EXTRACTn";
std::string_view DescribedSection(std::string_view Section);
// The description of Section/Key (names compared without regard to case;
// PORTRAIT shares the descriptions of LANDSCAPE, the numbered overlay and
// extraction sections theirs, see DescribedSection); nullptr when none.
const TKeyHelp* FindKeyHelp(std::string_view Section, std::string_view Key);

// One row of the settings reference.
struct TSettingsKey {
    std::string Section;
    std::string Key;
    std::string Kind;               // text, integer, boolean, float, lines, ...
    std::string Default;            // as the reader gives it (or the table's text)
    bool Read = false;              // the settings reader reads the key from Korvel.ini
    const TKeyHelp* Help = nullptr; // nullptr: no description yet
};

// The keys of the settings reader in the order of KeyHelpTable, each
// joined with its description; described keys the reader does not read
// from Korvel.ini (markup and desktop keys) follow in table order, and keys
// the reader reads without a description come last in their section.
std::vector<TSettingsKey> SettingsKeys();

// The short word and the sentence for a TKeyTakes.
std::string_view TakesWord(TKeyTakes Takes);
std::string_view TakesText(TKeyTakes Takes);

// The reference in its forms: plain text for a terminal (all keys, one
// section or one key; empty when nothing matches), Markdown, a man page
// (korvel.ini(5)) and an HTML page.
std::string SettingsExplainText(std::string_view Section = {}, std::string_view Key = {});
std::string SettingsReferenceMarkdown();
std::string SettingsReferenceMan(std::string_view Version);
std::string SettingsReferenceHtml();
