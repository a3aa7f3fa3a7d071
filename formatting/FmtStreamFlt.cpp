#include "formatting/FmtStreamFlt.h"

#include "platform/KvJobExtensions.h"

TFmtStreamFlt::TFmtStreamFlt(std::string_view BasePath)
    : TFmtStreamTxtBase(BasePath, TFmtOpenMode::ReadOnly),
      FBurstFile(FmtStreamPath(BasePath, KvJobExt::Flt)) {}

void TFmtStreamFlt::BeginDocument() {
    TFmtStreamTxtBase::BeginDocument();
    FGroupPages = 0;
    FGroupsStarted = 0;
    FPrevAddrValue.clear();
    FPrevBurstValue.clear();
    // Without a burst key a change of the address value starts a new group.
    if (!FBurstField.HasKey())
        FBurstField = FAddrField;
    PrepareField(FAddrField);
    PrepareField(FBurstField);
}

void TFmtStreamFlt::BeginPage(bool FirstPage) {
    TFmtStreamTxtBase::BeginPage(FirstPage);
    ++FGroupPages;
}

void TFmtStreamFlt::EndPage(bool) {
    TFieldSpec& A = FAddrField;
    TFieldSpec& B = FBurstField;
    A.Found = A.Changed = false;
    B.Found = B.Changed = false;
    const auto& Lines = GridLines();
    const int Count = static_cast<int>(Lines.size());
    const auto InWindow = [](const TFieldSpec& F, int Line) {
        return Line >= F.FirstLine && Line <= F.LastLine;
    };

    for (int Line = 1; Line <= Count; ++Line) {
        const std::string& Text = Lines[static_cast<size_t>(Line - 1)];
        if (A.HasKey() && !A.Found && InWindow(A, Line))
            LocateField(A, Text, Line);
        if (B.HasKey() && !B.Found && InWindow(B, Line))
            LocateField(B, Text, Line);
        if ((A.Found || !A.HasKey()) && B.Found)
            break;
    }
    for (int Line = 1; Line <= Count; ++Line) {
        const std::string& Text = Lines[static_cast<size_t>(Line - 1)];
        if (A.HasKey() && A.Found && !A.Changed && Line == A.FieldLine)
            CutField(A, Text);
        if (B.HasKey() && B.Found && !B.Changed) {
            if (!B.KeyEmpty && B.MinLength < 1) {
                // Every page showing the key starts a group.
                B.Value = B.Key;
                B.Changed = true;
            } else if (Line == B.FieldLine) {
                CutField(B, Text);
            }
        }
        if ((A.Changed || !A.HasKey()) && B.Changed)
            break;
    }
    if (!B.Changed)
        return;
    if (A.Found && A.CutFailed && !A.Changed)
        A.Value.assign(1, ' ');
    if (FGroupsStarted > 0) {
        FBurstFile.Write({FGroupPages - 1, FPrevAddrValue, FPrevBurstValue, FPrevAddrValue != A.Value});
        FGroupPages = 1;
    }
    // Before the first group the pages seen so far stay in it: leading pages
    // without a burst value belong to the first group.
    FPrevAddrValue = A.Value;
    FPrevBurstValue = B.Value;
    ++FGroupsStarted;
}

void TFmtStreamFlt::EndDocument() {
    if (FGroupsStarted > 1)
        FBurstFile.Write({FGroupPages, FPrevAddrValue, FPrevBurstValue, true});
    FBurstFile.Close();
}
