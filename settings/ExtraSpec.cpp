/*
 * Reads and writes the overlay-image and extraction-rule sections of a TPinFile. Each object keeps
 * its working values in FValues and a baseline in FRemembered; the constructors, Read and Write
 * all end with Commit, so IsChanged only reports edits made since the last of these. An overlay's
 * image comes either from FILE looked up in the folder given to Read, or from an ALTNAME path that
 * is kept as written and flagged explicit so that Write puts it back. Extract cuts a field from a
 * line using the rule's 1-based COL and its LEN.
 */
#include "settings/ExtraSpec.h"

#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextPaths.h"

namespace {

// Overlay positions are written with up to 6 decimals: a float keeps about
// seven significant digits, and the value must read back as it was.
constexpr int FloatDecimals = 6;

} // namespace

// ---------------------------------------------------------------- TGraphSpec

TGraphSpec::TGraphSpec() { Commit(); }

std::string TGraphSpec::SectionName(int Index) {
    return Index == 0 ? std::string(SectImage) : std::string(SectImage) + KvIntText(Index);
}

std::optional<std::string> TGraphSpec::ImagePath(std::string_view BaseFolder, std::string_view Written,
                                                 std::string_view Expanded) {
    // A name holding a NUL byte or empty after expansion gives no path at all.
    const std::string Name = KvWithSlashes(Expanded);
    if (Name.empty() || Name.find('\0') != std::string::npos)
        return std::nullopt;
    const KvBaseFolder Base(BaseFolder);
    const bool HasFolder = Name.find('/') != std::string::npos;
    // The markup names the file as text; the file system has its name in
    // UTF-8 (settings/TextPaths.h).
    if (Written.find('&') == std::string_view::npos)
        return HasFolder ? KvFsPath(Name) : Base.InMarkup(KvFsNameIn(Base.Markup(), Name));
    // Host data chose (part of) the name.
    if (Name.front() != '/')
        return KvJoinTextPath(Base.Markup(), Name);
    // An absolute expanded name must lie below the base folder's root. The result joins the root
    // with the rest of the path after the root and its separator, e.g. root "/base" and
    // "/base/img/a.png" give the join of "/base" and "img/a.png".
    const std::string Path = KvFsPath(Name);
    if (!KvIsBelow(Path, Base.Root()))
        return std::nullopt;
    return KvJoinPath(Base.Root(), std::string_view(Path).substr(Base.Root().size() + 1));
}

// File and FullPath are left alone; these are the TValues defaults, so an unused overlay compares
// equal to a fresh one.
void TGraphSpec::ResetPlacementKeys() {
    FValues.Top = 0;
    FValues.Left = 0;
    FValues.Scale = 1.0f;
    FValues.Button = gbEveryPage;
    FValues.Page = 0;
    FValues.Cycle = 0;
}

// FPath is FullPath with its file name set to empty.
void TGraphSpec::SplitFullPath() {
    // Paths from markups and hosts may use either separator.
    FName = KvFileNameOf(FValues.FullPath, KvAnySeparator);
    FPath = KvWithFileName(FValues.FullPath, "", KvAnySeparator);
}

void TGraphSpec::Read(const TPinFile& File, int Index, std::string_view Folder) {
    FIndex = Index;
    FFolder = Folder;
    const std::string Section = SectionName(Index);
    FValues.File = File.ReadString(Section, KeyImageFile, "");
    FValues.Top = File.ReadFloat(Section, KeyImageTop, 0);
    FValues.Left = File.ReadFloat(Section, KeyImageLeft, 0);
    FValues.Scale = File.ReadFloat(Section, KeyImageScale, 1.0f);
    FValues.Button = File.ReadInteger(Section, KeyImageButton, gbEveryPage);
    FValues.Page = File.ReadInteger(Section, KeyImagePage, 0);
    FValues.Cycle = File.ReadInteger(Section, KeyImageCycle, 0);
    FValues.FullPath = File.ReadString(Section, KeyImageAltName, "");
    // Cleared so that nothing from an earlier Read of this object survives into this one.
    FExplicit = false;
    FName.clear();
    FPath.clear();

    if (!FValues.FullPath.empty()) {
        // An explicit path is taken as it is; it may name a file that appears later.
        SplitFullPath();
        FExplicit = true;
    } else if (!FValues.File.empty()) {
        // Folder and FILE are joined as they are, so Folder must already end with a separator.
        const std::string Candidate = FFolder + KvFsNameIn(FFolder, FValues.File);
        if (KvFileExists(Candidate)) {
            FName = FValues.File;
            FValues.FullPath = Candidate;
        } else {
            // A FILE that does not exist reads as an unused overlay: FName stays empty and the
            // placement keys go back to their defaults.
            FValues.File.clear();
            ResetPlacementKeys();
        }
    }
    // PAGE and CYCLE only count for gbCycle; zeroing them otherwise keeps IsChanged and Write from
    // seeing leftovers.
    if (FValues.Button != gbCycle) {
        FValues.Page = 0;
        FValues.Cycle = 0;
    }
    Commit();
}

void TGraphSpec::Write(TPinFile& File) {
    const std::string Section = SectionName(FIndex);
    // Erasing first drops stale keys, so an unused overlay leaves no section behind.
    File.EraseSection(Section);
    if (FName.empty()) {
        ResetPlacementKeys();
    } else {
        if (FValues.Button != gbCycle) {
            FValues.Page = 0;
            FValues.Cycle = 0;
        }
        File.WriteString(Section, KeyImageFile, FValues.File);
        File.WriteFloat(Section, KeyImageTop, FValues.Top, FloatDecimals);
        File.WriteFloat(Section, KeyImageLeft, FValues.Left, FloatDecimals);
        File.WriteFloat(Section, KeyImageScale, FValues.Scale, FloatDecimals);
        File.WriteInteger(Section, KeyImageButton, FValues.Button);
        File.WriteInteger(Section, KeyImagePage, FValues.Page);
        File.WriteInteger(Section, KeyImageCycle, FValues.Cycle);
        // Without ALTNAME, the next Read derives the full path from the folder and FILE again.
        if (FExplicit)
            File.WriteString(Section, KeyImageAltName, FValues.FullPath);
    }
    Commit();
}

void TGraphSpec::SetFileName(std::string_view Path) {
    if (Path.empty()) {
        FValues.FullPath = FFolder + KvFsNameIn(FFolder, FValues.File);
        SplitFullPath();
        FExplicit = false;
        // The derived path becomes the baseline only when the remembered one is empty, so deriving
        // it does not show as a change.
        if (FRemembered.FullPath.empty())
            FRemembered.FullPath = FValues.FullPath;
        return;
    }
    FValues.FullPath = Path;
    SplitFullPath();
    FExplicit = true;
}

void TGraphSpec::Commit() { FRemembered = FValues; }

// ---------------------------------------------------------------- TExtraSpec

TExtraSpec::TExtraSpec() { Commit(); }

std::string TExtraSpec::SectionName(int Index) {
    // Widened before adding 1, so index 0 gives "EXTRACT1" and a very large index cannot overflow.
    return std::string(SectExtract) + KvIntText(static_cast<int64_t>(Index) + 1);
}

void TExtraSpec::Read(const TPinFile& File, int Index) {
    FIndex = Index;
    const std::string Section = SectionName(Index);
    FValues.Page = File.ReadInteger(Section, KeyExtractPage, 1);
    FValues.Row = File.ReadInteger(Section, KeyExtractRow, 0);
    FValues.Col = File.ReadInteger(Section, KeyExtractCol, 0);
    FValues.Len = File.ReadInteger(Section, KeyExtractLen, 0);
    FValues.RepFlag = File.ReadBool(Section, KeyExtractRepFlag, false);
    FValues.RepText = File.ReadUrlEncoded(Section, KeyExtractRepText, "");
    FValues.DoTrim = File.ReadBool(Section, KeyExtractDoTrim, true);
    FIsCode = File.ReadBool(Section, KeyExtractIsCode, false);
    FBook = File.ReadString(Section, KeyExtractBook, "");
    // The code keys are read into fields outside TValues, so IsChanged ignores them.
    FHold = File.ReadInteger(Section, KeyExtractHold, 1);
    // A code rule without a book looks its codes up in the book named like the markup.
    if (FIsCode && FBook.empty())
        FBook = KvChangeExtension(KvFileNameOf(File.FileName(), KvAnySeparator), "");
    Commit();
}

void TExtraSpec::Extract(std::string_view Line) {
    const int64_t Col = FValues.Col;
    // For example, a line of length 3 with COL 5 returns here and FField keeps its previous text.
    // Clearing RepFlag changes FValues, so IsChanged reports it.
    if (static_cast<int64_t>(Line.size()) < Col) {
        // The line ends before the field: nothing to cut, and nothing to replace.
        FValues.RepFlag = false;
        return;
    }
    // COL is 1-based: COL 5 and LEN 3 on "ABCDEFGH" give Start 4 and the field "EFG". A COL of 0
    // or below starts at the first character, and a LEN of 0 or below cuts nothing.
    const size_t Start = Col > 1 ? static_cast<size_t>(Col - 1) : 0;
    const size_t Len = FValues.Len > 0 ? static_cast<size_t>(FValues.Len) : 0;
    std::string_view Cut = Line.substr(Start, Len);
    if (FValues.DoTrim)
        Cut = KvTrim(Cut);
    FField = Cut;
    // The replacement is padded with spaces to LEN so that it covers the whole field; a longer one
    // is left as it is.
    if (FValues.RepFlag && FValues.RepText.size() < Len)
        FValues.RepText.resize(Len, ' ');
}

bool TExtraSpec::IsValid() const {
    return FValues.Page >= 1 && FValues.Row >= 1 && FValues.Col >= 1 && FValues.Len >= 1;
}

void TExtraSpec::Write(TPinFile& File) {
    const std::string Section = SectionName(FIndex);
    File.EraseSection(Section);
    if (IsValid()) {
        File.WriteInteger(Section, KeyExtractPage, FValues.Page);
        File.WriteInteger(Section, KeyExtractRow, FValues.Row);
        File.WriteInteger(Section, KeyExtractCol, FValues.Col);
        File.WriteInteger(Section, KeyExtractLen, FValues.Len);
        File.WriteBool(Section, KeyExtractRepFlag, FValues.RepFlag);
        File.WriteUrlEncoded(Section, KeyExtractRepText, FValues.RepText);
        File.WriteBool(Section, KeyExtractDoTrim, FValues.DoTrim);
        // The code keys are written only for a code rule; Read gives the defaults false, an empty
        // book and 1 when they are missing.
        if (FIsCode) {
            File.WriteBool(Section, KeyExtractIsCode, true);
            File.WriteString(Section, KeyExtractBook, FBook);
            File.WriteInteger(Section, KeyExtractHold, FHold);
        }
    } else {
        // An invalid rule leaves its section erased and resets everything, code settings included,
        // to the defaults a fresh object has.
        FValues = TValues();
        FIsCode = false;
        FBook.clear();
        FHold = 1;
    }
    Commit();
}

void TExtraSpec::Commit() { FRemembered = FValues; }
