#pragma once
// The tables of the script reference (doc/scripting.md) as a reader sees
// them: each row with the table it stands in, the names of its first column
// and its example, the Lua code and what it prints ("`CODE` → `TEXT`", or
// "→ nothing"; printed lines are shown separated by " / ").

#include <regex>
#include <string>
#include <vector>

#include "settings/TextLines.h"
#include "tests/support/TestSupport.h"

struct TReferenceRow {
    std::string Table;              // "Job script / Job", "Sheet scripts / Event"
    int Line = 0;                   // in the file
    std::vector<std::string> Names; // the first column's names ("GetLines", "Column.Source")
    bool HasExample = false;
    std::string Code;
    std::string Prints;
};

inline std::string ScriptReferencePath() { return KvSourceFolder() + "/doc/scripting.md"; }

// The name a span of the first column gives: the path of identifiers at its
// start ("GetLines(n)" gives "GetLines", "Cell.Constant[location]" gives
// "Cell.Constant", "OnWrite<location>" gives "OnWrite").
inline std::string ReferenceName(const std::string& Span) {
    std::smatch M;
    static const std::regex Path("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*");
    return std::regex_search(Span, M, Path) ? M[0].str() : std::string();
}

inline std::vector<TReferenceRow> ReadScriptReference() {
    const std::vector<std::string> Lines = KvSplitLines(KvReadAll(ScriptReferencePath()));
    static const std::regex Span("`([^`]*)`");
    static const std::regex Example("^\\s*`([^`]+)`\\s*→\\s*(?:`([^`]*)`|nothing)\\s*$");
    std::vector<TReferenceRow> Rows;
    std::string Part, Section;
    bool Header = false;
    for (size_t I = 0; I < Lines.size(); ++I) {
        const std::string& Line = Lines[I];
        if (Line.starts_with("## ")) {
            Part = Line.substr(3);
            Section.clear();
        } else if (Line.starts_with("### ")) {
            Section = Line.substr(4);
        }
        if (!Line.starts_with("|")) {
            Header = true;
            continue;
        }
        // The first row of a table is its header, the second its rule.
        if (Header || Line.starts_with("|---")) {
            Header = false;
            continue;
        }
        std::vector<std::string> Cells;
        size_t Start = 1;
        for (size_t Bar; (Bar = Line.find('|', Start)) != std::string::npos; Start = Bar + 1)
            Cells.push_back(Line.substr(Start, Bar - Start));
        if (Cells.empty())
            continue;
        TReferenceRow Row;
        Row.Table = Section.empty() ? Part : Part + " / " + Section;
        Row.Line = static_cast<int>(I + 1);
        const std::string& First = Cells.front();
        for (std::sregex_iterator S(First.begin(), First.end(), Span), End; S != End; ++S)
            if (std::string Name = ReferenceName((*S)[1]); !Name.empty())
                Row.Names.push_back(Name);
        std::smatch M;
        if (Cells.size() >= 3 && std::regex_match(Cells.back(), M, Example)) {
            Row.HasExample = true;
            Row.Code = M[1];
            Row.Prints = M[2];
        }
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

// The rows of one table.
inline std::vector<TReferenceRow> ReferenceTable(const std::string& Table) {
    std::vector<TReferenceRow> Out;
    for (TReferenceRow& Row : ReadScriptReference())
        if (Row.Table == Table)
            Out.push_back(std::move(Row));
    return Out;
}

// The guide's statement report (doc/examples/statements.txt) as the guide
// makes it into SCS: EBCDIC (code page 37) with the new lines as NL, led by
// a NUL. The file written into Dir.
inline std::string WriteStatementsScs(const KvTempDir& Dir) {
    const KvRunResult Ebcdic =
        KvRun("iconv", {"-f", "ASCII", "-t", "IBM037", KvSourceFolder() + "/doc/examples/statements.txt"});
    EXPECT_EQ(Ebcdic.Status, 0) << Ebcdic.Err;
    std::string Scs(1, '\0');
    for (const char C : Ebcdic.Out)
        Scs += C == '\x25' ? '\x15' : C;
    return Dir.Write("statements.scs", Scs);
}

// A Lua long string holding Text.
inline std::string LuaLongString(const std::string& Text) { return "[==[" + Text + "]==]"; }
