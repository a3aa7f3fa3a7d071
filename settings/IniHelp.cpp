// The settings reference: the descriptions joined with the settings reader's
// own keys, and the texts written from them.

#include "settings/IniHelp.h"

#include <algorithm>

#include <fmt/format.h>

#include "settings/AnsiText.h"
#include "settings/ExtraSpec.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"
#include "settings/PinFile.h"
#include "settings/ProgramHelp.h"

namespace {

// The page sections share their keys and descriptions.
bool IsPortrait(std::string_view Section) { return KvSameText(Section, IniGeometry::Portrait); }

// Section followed by a slot number from First to Last, written without
// leading zero (IMAGE7, EXTRACT20).
bool IsNumberedSection(std::string_view Section, std::string_view Family, int First, int Last) {
    if (Section.size() <= Family.size() || !KvSameText(Section.substr(0, Family.size()), Family))
        return false;
    const std::string_view Digits = Section.substr(Family.size());
    if (Digits.front() == '0')
        return false;
    const auto Number = KvParseInt(Digits);
    return Digits.find_first_not_of("0123456789") == std::string_view::npos && Number && *Number >= First &&
           *Number <= Last;
}

bool SameKey(const TKeyHelp& H, std::string_view Section, std::string_view Key) {
    const std::string_view Wanted = IsPortrait(Section) ? IniGeometry::Landscape : DescribedSection(Section);
    return KvSameText(H.Section, Wanted) && KvSameText(H.Key, Key);
}

// The keys the settings reader asks for, with their kinds and defaults, in
// the order it reads them.
std::vector<TPinFile::TKeyRead> ReaderKeys() {
    std::vector<TPinFile::TKeyRead> Reads;
    const TPinFile File = TPinFile::FromText("");
    File.RecordReads(&Reads);
    TIniDesc Desc;
    Desc.ReadSettings(File);
    TIniDesc::CheckServiceValues(File);
    File.RecordReads(nullptr);
    return Reads;
}

// A default as people read it: hex character lists stay as written,
// an empty default is shown as such.
std::string ShownDefault(const TSettingsKey& K) { return K.Default.empty() ? "(empty)" : K.Default; }

std::string Upper(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return Out;
}

// Sections in the order their first key appears in the table.
bool IsMarkupOnly(const TSettingsKey& K) { return K.Help && K.Help->Takes == TKeyTakes::Markup; }

// The keys of one part of the reference (the settings, or the keys only
// markups have) grouped by section, sections in the order the reader first
// reads them; sections without a key of the part are left out.
struct TSectionKeys {
    std::string Section;
    std::vector<const TSettingsKey*> Keys;
};
std::vector<TSectionKeys> KeysBySection(const std::vector<TSettingsKey>& Keys, bool MarkupPart) {
    std::vector<TSectionKeys> Out;
    for (const TSettingsKey& K : Keys) {
        auto It = std::find_if(Out.begin(), Out.end(),
                               [&](const TSectionKeys& S) { return S.Section == K.Section; });
        if (It == Out.end())
            It = Out.insert(Out.end(), TSectionKeys{K.Section, {}});
        if (IsMarkupOnly(K) == MarkupPart)
            It->Keys.push_back(&K);
    }
    std::erase_if(Out, [](const TSectionKeys& S) { return S.Keys.empty(); });
    return Out;
}

std::string_view HelpText(const TSettingsKey& K) { return K.Help ? K.Help->Text : "(no description)"; }
// The values of a key: the limits of its field, with what the reader does
// with a number outside them, where the field has limits; the range the
// configuration program offers where only that is set; else what the
// description says.
std::string HelpRange(const TSettingsKey& K) {
    const TIniDescField* Field = FindIniField(K.Section, K.Key);
    if (!Field || Field->OfferedLimits().Empty() || IsMarkupOnly(K))
        return K.Help ? std::string(K.Help->Range) : std::string();
    if (Field->Limits.Empty())
        return fmt::format("{}-{}", Field->Offered.Min, Field->Offered.Max);
    const std::string Range = fmt::format("{}-{}", Field->Limits.Min, Field->Limits.Max);
    switch (Field->Check) {
    case TIniCheck::None: return Range;
    case TIniCheck::Refuses: return Range + " (else the service does not start)";
    case TIniCheck::Defaults: return Range + " (else the default, with a warning)";
    }
    return Range;
}

std::string HtmlText(std::string_view Text) {
    std::string Out;
    for (char C : Text) {
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C;
        }
    }
    return Out;
}

std::string MarkdownCell(std::string_view Text) {
    std::string Out;
    for (char C : Text) {
        if (C == '|')
            Out += "\\|";
        else if (C == '*' || C == '_' || C == '<')
            (Out += '\\') += C;
        else
            Out += C;
    }
    return Out;
}

constexpr std::string_view Introduction =
    "Korvel.ini in the base folder holds the system settings; a markup (Markup/NAME.mku) holds the same "
    "sections for the jobs that name it, plus keys of its own. Keys and sections are case-insensitive; a "
    "missing key or a value that does not convert takes the default. Booleans are 1 or 0. Write a value with "
    "korvel-opt, or with korvel-tool ini set FILE SECTION KEY VALUE (--as crypt for a scrambled password, "
    "read "
    "from standard input).";

constexpr std::string_view TakesLegend =
    "When a change takes effect: reload - for the next job once the service rereads its settings "
    "(korvel-tool ini set on its Korvel.ini tells it, as korvel-opt started from korvel-cntrl does; "
    "korvel-tool monitor BASE I; a restart); start - at the service's next start; "
    "desktop - read by the desktop programs only; markup - a markup key, read with the markup for each job. "
    "Markup: yes - a markup may carry the key and then wins over Korvel.ini for its jobs.";

} // namespace

std::string_view DescribedSection(std::string_view Section) {
    // Overlay slot 0 is IMAGE itself; the extraction rules are named from 1.
    if (IsNumberedSection(Section, SectImage, 1, GraphSpecCount - 1))
        return SectImage;
    if (KvSameText(Section, SectExtract) || IsNumberedSection(Section, SectExtract, 1, ExtraSpecCount))
        return ExtractSections;
    return Section;
}

const TKeyHelp* FindKeyHelp(std::string_view Section, std::string_view Key) {
    for (const TKeyHelp& H : KeyHelpTable())
        if (SameKey(H, Section, Key))
            return &H;
    return nullptr;
}

std::string_view TakesWord(TKeyTakes Takes) {
    switch (Takes) {
    case TKeyTakes::Reload: return "reload";
    case TKeyTakes::Start: return "start";
    case TKeyTakes::Desktop: return "desktop";
    case TKeyTakes::Markup: return "markup";
    }
    return "";
}

std::string_view TakesText(TKeyTakes Takes) {
    switch (Takes) {
    case TKeyTakes::Reload: return "takes effect for the next job once the service rereads its settings";
    case TKeyTakes::Start: return "takes effect at the service's next start";
    case TKeyTakes::Desktop: return "read by the desktop programs only";
    case TKeyTakes::Markup: return "a markup key, read with the markup for each job";
    }
    return "";
}

std::vector<TSettingsKey> SettingsKeys() {
    std::vector<TPinFile::TKeyRead> Reads = ReaderKeys();
    std::vector<TSettingsKey> Out;
    std::vector<bool> Used(Reads.size(), false);
    for (const TKeyHelp& H : KeyHelpTable()) {
        // LANDSCAPE's descriptions serve PORTRAIT as well, each with the
        // reader's own default.
        const bool Shared = KvSameText(H.Section, IniGeometry::Landscape);
        for (const std::string_view Section :
             {H.Section, Shared ? IniGeometry::Portrait : std::string_view{}}) {
            if (Section.empty())
                continue;
            TSettingsKey K{std::string(Section), std::string(H.Key), "", std::string(H.Default), false, &H};
            for (size_t I = 0; I < Reads.size(); ++I) {
                if (H.Takes == TKeyTakes::Markup || !KvSameText(Reads[I].Section, Section) ||
                    !KvSameText(Reads[I].Ident, H.Key))
                    continue;
                Used[I] = true;
                K.Read = true;
                K.Kind = Reads[I].Kind;
                if (H.Default.empty())
                    K.Default = Reads[I].Default;
            }
            Out.push_back(std::move(K));
        }
    }
    // Keys the reader knows that nobody described yet, at the end of their section.
    for (size_t I = 0; I < Reads.size(); ++I) {
        if (Used[I])
            continue;
        TSettingsKey K{
            Upper(Reads[I].Section), Upper(Reads[I].Ident), Reads[I].Kind, Reads[I].Default, true, nullptr};
        auto At = Out.end();
        for (auto It = Out.begin(); It != Out.end(); ++It)
            if (KvSameText(It->Section, K.Section))
                At = It + 1;
        Out.insert(At, std::move(K));
    }
    return Out;
}

std::string SettingsExplainText(std::string_view Section, std::string_view Key) {
    std::string Out;
    for (const TSettingsKey& K : SettingsKeys()) {
        if (!Section.empty() && !KvSameText(K.Section, Section) &&
            !KvSameText(K.Section, DescribedSection(Section)))
            continue;
        if (!Key.empty() && !KvSameText(K.Key, Key))
            continue;
        std::string Facts = K.Kind.empty() ? std::string() : K.Kind + ", ";
        Facts += "default " + ShownDefault(K);
        if (!HelpRange(K).empty())
            Facts += fmt::format(", values {}", HelpRange(K));
        if (K.Help)
            Facts += fmt::format("; {}", TakesText(K.Help->Takes));
        if (K.Help && K.Help->InMarkup && K.Help->Takes != TKeyTakes::Markup)
            Facts += "; a markup may set it";
        Out += fmt::format("[{}] {}\n", K.Section, K.Key) + WrapWords(HelpText(K), 4) +
               WrapWords("(" + Facts + ")", 4);
    }
    return Out;
}

std::string SettingsReferenceMarkdown() {
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    std::string Out =
        "# Settings reference\n\n"
        "<!-- Written by korvel-tool settings --reference; a test compares it with the code. -->\n\n";
    Out += fmt::format("{}\n\n{}\n", Introduction, TakesLegend);
    for (const bool MarkupPart : {false, true}) {
        Out += MarkupPart ? "\n## Keys only markups have\n" : "";
        for (const TSectionKeys& Group : KeysBySection(Keys, MarkupPart)) {
            Out += fmt::format("\n{} [{}]\n\n| key | kind | default | values | takes effect | markup | "
                               "meaning |\n|---|---|---|---|---|---|---|\n",
                               MarkupPart ? "###" : "##", Group.Section);
            for (const TSettingsKey* Key : Group.Keys) {
                const TSettingsKey& K = *Key;
                Out += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", K.Key,
                                   K.Kind.empty() ? "-" : K.Kind, MarkdownCell(ShownDefault(K)),
                                   MarkdownCell(HelpRange(K)), K.Help ? TakesWord(K.Help->Takes) : "",
                                   K.Help && K.Help->InMarkup ? "yes" : "", MarkdownCell(HelpText(K)));
            }
        }
    }
    return Out;
}

std::string SettingsReferenceMan(std::string_view Version) {
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    std::string Out = fmt::format(".TH KORVEL.INI 5 \"\" \"Korvel {}\" \"Korvel\"\n", Version);
    Out += ".SH NAME\nKorvel.ini \\- the settings of a Korvel base folder, and markups\n";
    Out += fmt::format(".SH DESCRIPTION\n{}\n.PP\n{}\n", RoffText(Introduction), RoffText(TakesLegend));
    for (const bool MarkupPart : {false, true}) {
        if (MarkupPart)
            Out += ".SH KEYS ONLY MARKUPS HAVE\n";
        for (const TSectionKeys& Group : KeysBySection(Keys, MarkupPart)) {
            Out += fmt::format("{} [{}]\n", MarkupPart ? ".SS" : ".SH", Group.Section);
            for (const TSettingsKey* Key : Group.Keys) {
                const TSettingsKey& K = *Key;
                std::string Facts = RoffText(K.Kind.empty() ? "" : K.Kind + ", ");
                Facts += "default " + RoffText(ShownDefault(K));
                if (!HelpRange(K).empty())
                    Facts += "; " + RoffText(HelpRange(K));
                if (K.Help)
                    Facts += fmt::format("; {}", TakesWord(K.Help->Takes));
                if (K.Help && K.Help->InMarkup && !MarkupPart)
                    Facts += "; markup";
                Out += fmt::format(".TP\n.B {}\n{}\n({})\n", K.Key, RoffText(HelpText(K)), Facts);
            }
        }
    }
    Out +=
        ".SH FILES\n.TP\n.I BASE/Korvel.ini\nthe settings; when missing, made from the delivered Korvel.inx: "
        "the service copies the installation's Korvel.inx into a new base folder and moves that copy into "
        "place at its first start; korvel-opt copies it and leaves it\n.TP\n.I BASE/Korvel.inx\nthe "
        "delivered "
        "settings\n.TP\n.I BASE/Markup/NAME.mku\na markup\n";
    Out += ".SH SEE ALSO\n.BR korvel-mailer (8),\n.BR korvel-tool (1),\n.BR korvel-opt (1)\n";
    return Out;
}

std::string SettingsReferenceHtml() {
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    std::string Out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Korvel settings "
        "reference</title>\n<style>body{font-family:sans-serif;max-width:70em;margin:1em auto}"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px;"
        "vertical-align:top;text-align:left}</style></head><body>\n<h1>Settings reference</h1>\n";
    Out += fmt::format("<p>{}</p>\n<p>{}</p>\n", HtmlText(Introduction), HtmlText(TakesLegend));
    for (const bool MarkupPart : {false, true}) {
        if (MarkupPart)
            Out += "<h2>Keys only markups have</h2>\n";
        for (const TSectionKeys& Group : KeysBySection(Keys, MarkupPart)) {
            Out += fmt::format("<h{0} id=\"{1}{2}\">[{1}]</h{0}>\n<table><tr><th>key</th><th>kind</th>"
                               "<th>default</th><th>values</th><th>takes effect</th><th>markup</th>"
                               "<th>meaning</th></tr>\n",
                               MarkupPart ? 3 : 2, HtmlText(Group.Section), MarkupPart ? "-markup" : "");
            for (const TSettingsKey* Key : Group.Keys) {
                const TSettingsKey& K = *Key;
                Out +=
                    fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}"
                                "</td></tr>\n",
                                HtmlText(K.Key), HtmlText(K.Kind), HtmlText(ShownDefault(K)),
                                HtmlText(HelpRange(K)), K.Help ? TakesWord(K.Help->Takes) : "",
                                K.Help && K.Help->InMarkup ? "yes" : "", HtmlText(HelpText(K)));
            }
            Out += "</table>\n";
        }
    }
    Out += "</body></html>\n";
    return Out;
}
