#include "formatting/FmtStreamTxt.h"

#include <algorithm>

#include "platform/KvFile.h"

// ---- grid -----------------------------------------------------------------

TFmtStreamTxtBase::TFmtStreamTxtBase(std::string_view BasePath, TFmtOpenMode Mode)
    : TFmtStreamRead(BasePath, Mode) {}

void TFmtStreamTxtBase::BeginDocument() {
    FSetSkipUntracked(true);
    FBlankLine.assign(static_cast<size_t>(std::clamp(LineColumns(), 0, GridMaxColumns)), ' ');
}

void TFmtStreamTxtBase::BeginPage(bool) {
    FPageHasText = false;
    FHighestLine = 0;
    const auto Lines = static_cast<size_t>(std::clamp(PageLines(), 0, GridMaxLines));
    FPageLines.assign(Lines, FBlankLine);
    FLineKept.assign(Lines, false);
    std::fill(FFirstItem.begin(), FFirstItem.end(), -1);
}

void TFmtStreamTxtBase::BeginItem(bool NewLine) {
    const int Line = ItemLine();
    if (Line < 1 || Line > static_cast<int>(FPageLines.size()))
        return;
    if (NewLine) {
        FLineBuffer = FPageLines[static_cast<size_t>(Line - 1)];
        FFirstItem[static_cast<size_t>(Line)] = ItemIndex();
    }
    const std::string_view Chars = Text();
    const int64_t Width = static_cast<int64_t>(FLineBuffer.size());
    for (size_t K = 0; K < Chars.size(); ++K) {
        const int64_t Col = int64_t(ItemColumn()) + static_cast<int64_t>(K);
        if (Col < 1)
            continue;
        if (Col > Width || Col > GridMaxColumns)
            break;
        char& Cell = FLineBuffer[static_cast<size_t>(Col - 1)];
        const auto Ch = static_cast<unsigned char>(Chars[K]);
        if (Ch > ' ') {
            Cell = static_cast<char>(Ch);
            FPageHasText = true;
            FHighestLine = std::max(FHighestLine, Line);
        } else if (Underline() && Cell == ' ') {
            Cell = '_';
        }
    }
}

void TFmtStreamTxtBase::EndLine(bool) {
    const int Line = ItemLine();
    if (Line < 1 || Line > static_cast<int>(FPageLines.size()) || FLineKept[static_cast<size_t>(Line - 1)])
        return;
    try {
        FPageLines[static_cast<size_t>(Line - 1)] = FLineBuffer;
    } catch (const std::exception&) {
        SetError(ErrGridFailed, TextUnknownConversionError);
    }
}

void TFmtStreamTxtBase::KeepLine(int Line) {
    if (Line >= 1 && Line <= static_cast<int>(FLineKept.size()))
        FLineKept[static_cast<size_t>(Line - 1)] = true;
}

void TFmtStreamTxtBase::SetPageLine(int Line, std::string_view Text) {
    if (Line >= 1 && Line <= static_cast<int>(FPageLines.size()))
        FPageLines[static_cast<size_t>(Line - 1)] = Text;
}

void TFmtStreamTxtBase::ReplaceLineText(int Line, std::string_view LineText, int LastColumn,
                                        int FirstColumn) {
    ReplaceLineTextFrom(LineFirstItem(Line), Line, LineText, LastColumn, FirstColumn);
}

int64_t TFmtStreamTxtBase::LineFirstItem(int Line) const {
    return Line < 1 || Line > GridMaxLines ? -1 : FFirstItem[static_cast<size_t>(Line)];
}

void TFmtStreamTxtBase::ReplaceLineTextFrom(int64_t FirstItem, int Line, std::string_view LineText,
                                            int LastColumn, int FirstColumn) {
    TFmtStreamItem Record;
    std::string ItemText;
    for (int64_t Index = FirstItem; Index >= 0 && ReadItemAt(Record, Index); ++Index) {
        if (Record.Line > Line && Record.Line < FmtUntrackedLine)
            break;
        const int64_t Column = Record.Column;
        if (Record.Line == Line && Record.TextLength > 0 && Column + Record.TextLength > FirstColumn &&
            Column <= LastColumn && ReadItemText(Record, ItemText)) {
            for (size_t K = 0; K < ItemText.size(); ++K) {
                const int64_t At = Column + static_cast<int64_t>(K) - 1;
                if (static_cast<unsigned char>(ItemText[K]) >= ' ' && At >= 0 &&
                    At < static_cast<int64_t>(LineText.size()))
                    ItemText[K] = LineText[static_cast<size_t>(At)];
            }
            WriteItemText(Record, ItemText);
            if (Record.Underline()) {
                Record.Flags &= static_cast<uint8_t>(~FmtItemUnderline);
                WriteItemAt(Record, Index);
            }
        }
        if (Record.LastOfLine() && Record.Line == Line)
            break;
    }
}

// ---- text output ----------------------------------------------------------

TFmtStreamTxt::TFmtStreamTxt(std::string_view TextPath)
    : TFmtStreamTxtBase(TextPath, TFmtOpenMode::ReadOnly), FOutPath(TextPath) {}

void TFmtStreamTxt::BeginDocument() {
    TFmtStreamTxtBase::BeginDocument();
    FOut.reset(KvCreateStdFile(FOutPath));
    if (!FOut)
        SetError(ErrTextNotCreated, TextCouldNotCreateFile + FOutPath);
}

void TFmtStreamTxt::EndPage(bool) {
    if (!FOut)
        return;
    if (PageHasText()) {
        for (int Line = 1; Line <= HighestLine(); ++Line) {
            std::string_view L = GridLines()[static_cast<size_t>(Line - 1)];
            while (!L.empty() && L.back() == ' ')
                L.remove_suffix(1);
            std::fwrite(L.data(), 1, L.size(), FOut.get());
            std::fputs("\r\n", FOut.get());
        }
    } else {
        std::fputs("\r\n", FOut.get());
    }
    if (FFormFeed)
        std::fputc('\x0C', FOut.get());
    if (std::ferror(FOut.get()))
        SetError(ErrTextNotCreated, TextCouldNotCreateFile + FOutPath);
}

void TFmtStreamTxt::EndDocument() {
    if (FOut && std::fclose(FOut.release()) != 0)
        SetError(ErrTextNotCreated, TextCouldNotCreateFile + FOutPath);
}
