#pragma once
// Overlay images and field-extraction rules of a markup file.
//
// A markup can stamp up to 20 overlay images on a job's pages (TGraphSpec,
// sections IMAGE, IMAGE1 .. IMAGE19) and define up to 20 extraction rules
// (TExtraSpec, sections EXTRACT1 .. EXTRACT20) that cut a field out of a line
// of a page of the report and may replace it there. Each object reads itself
// from one section of a TPinFile; an overlay also writes itself back (the
// overlay instruction file of PCL jobs and the configuration program). Both
// keep a remembered copy of their values (Commit) for editors that want to
// know what changed.
//
// Ownership: plain values, owned by the job description or program holding
// them; one thread at a time. Bad input: keys that are not numbers read as
// their defaults; an image file that does not exist empties the overlay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TPinFile;

// On which pages an overlay image is drawn.
enum TGraphButton : int32_t {
    gbFirstPage = 0,   // page 1 only
    gbEveryPage = 1,   // every page (the default)
    gbLastPage = 2,    // the last page only
    gbAllButLast = 3,  // every page but the last; nothing in a one-page document
    gbAllButFirst = 4, // every page but the first; nothing in a one-page document
    gbCycle = 5,       // page PAGE, then every CYCLE-th page after it
};

// Section and key names of an overlay.
inline constexpr std::string_view SectImage = "IMAGE";
inline constexpr std::string_view KeyImageFile = "FILE";
inline constexpr std::string_view KeyImageTop = "TOP";
inline constexpr std::string_view KeyImageLeft = "LEFT";
inline constexpr std::string_view KeyImageScale = "SCALE";
inline constexpr std::string_view KeyImageButton = "BUTTON";
inline constexpr std::string_view KeyImagePage = "PAGE";
inline constexpr std::string_view KeyImageCycle = "CYCLE";
inline constexpr std::string_view KeyImageAltName = "ALTNAME";

// Section and key names of an extraction rule.
inline constexpr std::string_view SectExtract = "EXTRACT";
inline constexpr std::string_view KeyExtractPage = "PAGE";
inline constexpr std::string_view KeyExtractRow = "ROW";
inline constexpr std::string_view KeyExtractCol = "COL";
inline constexpr std::string_view KeyExtractLen = "LEN";
inline constexpr std::string_view KeyExtractRepFlag = "REPFLAG";
inline constexpr std::string_view KeyExtractRepText = "REPTEXT";
inline constexpr std::string_view KeyExtractDoTrim = "DOTRIM";
inline constexpr std::string_view KeyExtractIsCode = "ISCODE";
inline constexpr std::string_view KeyExtractBook = "BOOK";
inline constexpr std::string_view KeyExtractHold = "HOLD";

inline constexpr int GraphSpecCount = 20;
inline constexpr int ExtraSpecCount = 20;

// One overlay image.
class TGraphSpec {
public:
    // The values an editor compares with the remembered copy.
    struct TValues {
        std::string File;     // FILE as read
        std::string FullPath; // the image file to draw
        float Top = 0;
        float Left = 0;
        float Scale = 1.0f;
        int32_t Button = gbEveryPage;
        int32_t Page = 0;
        int32_t Cycle = 0;
        bool operator==(const TValues&) const = default;
    };
    // Working fields of the overlay writers (image handle -1: not placed).
    struct TPlacement {
        int32_t ImageHandle = -1;
        float X = 0;
        float Y = 0;
        float ScaleX = 1.0f;
        float ScaleY = 1.0f;
        int32_t NextPage = 0;
    };

    TGraphSpec();

    // "IMAGE" for index 0, else "IMAGE<index>".
    static std::string SectionName(int Index);
    // The image file of an overlay path a markup names (ALTNAME), Written as
    // the markup has it and Expanded with its &-tags. Written without a tag,
    // it is the administrator's choice: a bare name is taken below
    // <base>/Markup, any other path as written. A name that came out of tag
    // expansion carries host data and stays below the base folder (KvJoinPath:
    // a relative one below <base>/Markup, an absolute one below the base
    // folder); nothing when it does not.
    static std::optional<std::string> ImagePath(std::string_view BaseFolder, std::string_view Written,
                                                std::string_view Expanded);

    // Reads the section of Index; FILE is looked up in Folder, which ends with
    // a path separator (folder and FILE are joined as they are).
    void Read(const TPinFile& File, int Index, std::string_view Folder);
    // Writes the overlay to the section of its index (erased when not in use).
    void Write(TPinFile& File);
    // Empty Path: full path = folder + FILE. Otherwise Path is the full path.
    void SetFileName(std::string_view Path);
    void Commit();
    // A value differs from the remembered copy (floats compared for equality).
    bool IsChanged() const { return FValues != FRemembered; }

    int Index() const { return FIndex; }
    const std::string& Folder() const { return FFolder; }
    const std::string& Path() const { return FPath; } // folder part of the full path
    const std::string& Name() const { return FName; } // empty: overlay not in use
    const std::string& FullPath() const { return FValues.FullPath; }
    const std::string& File() const { return FValues.File; }
    float Top() const { return FValues.Top; }
    float Left() const { return FValues.Left; }
    float Scale() const { return FValues.Scale; }
    int32_t Button() const { return FValues.Button; }
    int32_t Page() const { return FValues.Page; }
    int32_t Cycle() const { return FValues.Cycle; }
    bool Explicit() const { return FExplicit; }
    const TValues& Values() const { return FValues; }
    const TValues& Remembered() const { return FRemembered; }

    void FSetIndex(int Value) { FIndex = Value; }
    void FSetFolder(std::string_view Value) { FFolder = Value; }
    void FSetFile(std::string_view Value) { FValues.File = Value; }
    void FSetTop(float Value) { FValues.Top = Value; }
    void FSetLeft(float Value) { FValues.Left = Value; }
    void FSetScale(float Value) { FValues.Scale = Value; }
    void FSetButton(int32_t Value) { FValues.Button = Value; }
    void FSetPage(int32_t Value) { FValues.Page = Value; }
    void FSetCycle(int32_t Value) { FValues.Cycle = Value; }

    TPlacement& Placement() { return FPlacement; }
    const TPlacement& Placement() const { return FPlacement; }

private:
    void ResetPlacementKeys();
    void SplitFullPath();

    int FIndex = 0;
    std::string FFolder;
    TValues FRemembered;
    std::string FPath;
    std::string FName;
    TValues FValues;
    bool FExplicit = false;
    TPlacement FPlacement;
};

// One field-extraction rule.
class TExtraSpec {
public:
    // The values an editor compares with the remembered copy.
    struct TValues {
        int32_t Page = 1;
        int32_t Row = 0;
        int32_t Col = 0;
        int32_t Len = 0;
        bool RepFlag = false;
        std::string RepText;
        bool DoTrim = true;
        bool operator==(const TValues&) const = default;
    };

    TExtraSpec();

    // "EXTRACT<index+1>".
    static std::string SectionName(int Index);

    // Reads section EXTRACT<Index+1>. A code rule without a book names the
    // book after the file being read.
    void Read(const TPinFile& File, int Index);
    // Cuts the field out of one line of the page (see Field).
    void Extract(std::string_view Line);
    // PAGE, ROW, COL and LEN are all at least 1.
    bool IsValid() const;
    // Writes the rule to its section, erased first. A rule that is not
    // valid is not written and goes back to its defaults.
    void Write(TPinFile& File);
    void Commit();
    // A value of the position or the replacement differs from the
    // remembered copy; the code settings (ISCODE, BOOK, HOLD) do not count.
    bool IsChanged() const { return FValues != FRemembered; }

    int Index() const { return FIndex; }
    int32_t Page() const { return FValues.Page; }
    int32_t Row() const { return FValues.Row; }
    int32_t Col() const { return FValues.Col; }
    int32_t Len() const { return FValues.Len; }
    bool RepFlag() const { return FValues.RepFlag; }
    const std::string& RepText() const { return FValues.RepText; }
    bool DoTrim() const { return FValues.DoTrim; }
    bool IsCode() const { return FIsCode; }
    const std::string& Book() const { return FBook; }
    int32_t Hold() const { return FHold; }
    // The text cut out by the last Extract.
    const std::string& Field() const { return FField; }
    const TValues& Values() const { return FValues; }
    const TValues& Remembered() const { return FRemembered; }

    void FSetIndex(int Value) { FIndex = Value; }
    void FSetPage(int32_t Value) { FValues.Page = Value; }
    void FSetRow(int32_t Value) { FValues.Row = Value; }
    void FSetCol(int32_t Value) { FValues.Col = Value; }
    void FSetLen(int32_t Value) { FValues.Len = Value; }
    void FSetRepFlag(bool Value) { FValues.RepFlag = Value; }
    void FSetRepText(std::string_view Value) { FValues.RepText = Value; }
    void FSetDoTrim(bool Value) { FValues.DoTrim = Value; }
    void FSetIsCode(bool Value) { FIsCode = Value; }
    void FSetBook(std::string_view Value) { FBook = Value; }
    void FSetHold(int32_t Value) { FHold = Value; }

private:
    int FIndex = 0;
    TValues FRemembered;
    TValues FValues;
    bool FIsCode = false;
    std::string FBook;
    int32_t FHold = 1;
    std::string FField;
};
