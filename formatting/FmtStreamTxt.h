#pragma once
// The text page grid of a formatted stream, and the plain-text writer on it.
//
// TFmtStreamTxtBase lays the items of each page into a grid of text lines,
// one string per line and one character per column, as a line printer would
// have printed them: visible characters replace what stands in the cell,
// blanks leave it, and an underlined blank shows as "_". The text writer,
// the field extraction, the burst filter and the script's page table read
// their pages from this grid. Untracked items (line 9999 and above) never
// reach it. The grid is at most 1024 columns by 512 lines; items outside it
// are ignored.
//
// TFmtStreamTxt writes the grid pages to a text file (<job>.asc): each page's
// lines up to the last one with a visible character, trimmed of trailing
// blanks, CR LF after each, and a form feed after each page when asked. The
// bytes are written as the stream holds them (no code-page conversion).
//
// One conversion, one thread. Errors: 820 when the text file cannot be
// created or written, 999 when a grid line cannot be stored.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formatting/FmtStreamRead.h"

inline constexpr int GridMaxColumns = 1024;
inline constexpr int GridMaxLines = 512;

inline constexpr int ErrTextNotCreated = 820;
inline constexpr const char* TextCouldNotCreateFile = "Could not create file: ";
inline constexpr int ErrGridFailed = 999;
inline constexpr const char* TextUnknownConversionError = "Unknown Conversion Error.";

class TFmtStreamTxtBase : public TFmtStreamRead {
public:
    TFmtStreamTxtBase(std::string_view BasePath, TFmtOpenMode Mode);

    // Writes the characters of a changed grid line back into the items of
    // that line on the current page (item texts in place, underline cleared).
    void ReplaceLineText(int Line, std::string_view LineText, int LastColumn, int FirstColumn);
    // The same from a given first item of the line (LineFirstItem of the page
    // that held the line), for a caller whose grid has moved on since.
    void ReplaceLineTextFrom(int64_t FirstItem, int Line, std::string_view LineText, int LastColumn,
                             int FirstColumn);
    // Index of the first item of a line of the current page; -1 for none.
    int64_t LineFirstItem(int Line) const;

    // The current page's grid: entry i holds line i + 1.
    const std::vector<std::string>& GridLines() const { return FPageLines; }
    int HighestLine() const { return FHighestLine; }
    bool PageHasText() const { return FPageHasText; }
    // Columns of a grid line (the header's line width, at most 1024).
    int GridWidth() const { return static_cast<int>(FBlankLine.size()); }

protected:
    void BeginDocument() override;
    void BeginPage(bool FirstPage) override;
    void BeginItem(bool NewLine) override;
    void EndLine(bool EndOfPage) override;

    // A kept line is no longer replaced by the items that follow on it.
    void KeepLine(int Line);
    void SetPageLine(int Line, std::string_view Text);

private:
    std::string FBlankLine;
    std::vector<int64_t> FFirstItem = std::vector<int64_t>(GridMaxLines + 1, -1);
    std::string FLineBuffer;
    bool FPageHasText = false;
    std::vector<std::string> FPageLines;
    std::vector<bool> FLineKept;
    int FHighestLine = 0;
};

class TFmtStreamTxt : public TFmtStreamTxtBase {
public:
    // TextPath: the text file to write; the stream lies beside it.
    explicit TFmtStreamTxt(std::string_view TextPath);

    bool FormFeed() const { return FFormFeed; }
    void FSetFormFeed(bool Value) { FFormFeed = Value; }

protected:
    void BeginDocument() override;
    void EndPage(bool LastPage) override;
    void EndDocument() override;

private:
    struct TCloser {
        void operator()(std::FILE* File) const { std::fclose(File); }
    };
    std::string FOutPath;
    std::unique_ptr<std::FILE, TCloser> FOut;
    bool FFormFeed = true;
};
