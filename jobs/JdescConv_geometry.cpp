// The page geometry of a job: from the markup, the formatted stream's header
// and the orientation defaults of the settings.

#include "jobs/JdescConv.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "platform/KvError.h"

namespace {

// Reads the little-endian fields of the header; every read is checked
// against the bytes there are, so a short header is an error, not a crash.
class THeaderCursor {
public:
    explicit THeaderCursor(std::string_view Bytes) : FBytes(Bytes) {}

    uint8_t ReadU8(size_t Offset) const {
        Need(Offset, 1);
        return static_cast<uint8_t>(FBytes[Offset]);
    }
    int32_t ReadI32LE(size_t Offset) const {
        Need(Offset, 4);
        uint32_t V = 0;
        for (size_t I = 0; I < 4; ++I)
            V |= static_cast<uint32_t>(static_cast<uint8_t>(FBytes[Offset + I])) << (8 * I);
        return static_cast<int32_t>(V);
    }

private:
    void Need(size_t Offset, size_t Count) const {
        if (Offset + Count > FBytes.size())
            throw KvError(ErrGeneral, "Formatted stream header is too short",
                          fmt::format("header offset {:#x}: {} bytes needed, {} present", Offset,
                                      Count, FBytes.size()));
    }
    std::string_view FBytes;
};

// Header field offsets.
constexpr size_t OffFlags = 8;
constexpr size_t OffOrientation = 9;
constexpr size_t OffPageWidth = 13;
constexpr size_t OffPageLength = 17;
constexpr size_t OffMarginWidth = 21;
constexpr size_t OffMarginLength = 25;
constexpr size_t OffColumns = 29;
constexpr size_t OffExtentA = 37;
constexpr size_t OffExtentB = 41;
constexpr size_t OffCharWidth = 45;
constexpr size_t OffLineHeight = 49;
constexpr uint8_t FlagHasGeometry = 0x01;
constexpr int32_t HeaderLandscape = 1;
constexpr int32_t HeaderPortrait = 2;

constexpr float PointsPerTwip = 0.05f;
constexpr float TwipsPerInch = 1440.0f;
// Pitches used when the settings hold none (a table entry of 0).
constexpr float FallbackCpi = 10.0f;
constexpr float FallbackLpi = 6.0f;

// The pitch of the orientation defaults for a line of Columns columns.
float PitchFor(int32_t Columns, const TPageGeometry& G, float Min, float Mid, float Max, float Fallback) {
    float Pitch = Max;
    if (Columns <= G.MidWidth)
        Pitch = Mid;
    if (Columns <= G.MinWidth)
        Pitch = Min;
    return Pitch > 0 ? Pitch : Fallback;
}

}  // namespace

TStreamGeometry TStreamGeometry::FromHeader(std::string_view Header) {
    const THeaderCursor C(Header);
    TStreamGeometry G;
    G.HasGeometry = (C.ReadU8(OffFlags) & FlagHasGeometry) != 0;
    G.Orientation = C.ReadI32LE(OffOrientation);
    G.PageWidth = C.ReadI32LE(OffPageWidth);
    G.PageLength = C.ReadI32LE(OffPageLength);
    G.MarginWidth = C.ReadI32LE(OffMarginWidth);
    G.MarginLength = C.ReadI32LE(OffMarginLength);
    G.Columns = C.ReadI32LE(OffColumns);
    G.ExtentA = C.ReadI32LE(OffExtentA);
    G.ExtentB = C.ReadI32LE(OffExtentB);
    G.CharWidth = C.ReadI32LE(OffCharWidth);
    G.LineHeight = C.ReadI32LE(OffLineHeight);
    return G;
}

void TJdescConv::SetPageGeometry(const TStreamGeometry& Header) {
    TPageLayout& G = Geometry;
    if (DimFromHost && Header.HasGeometry) {
        G.PageWidth = static_cast<float>(Header.PageWidth) * PointsPerTwip;
        G.PageLength = static_cast<float>(Header.PageLength) * PointsPerTwip;
        G.MarginWidth = static_cast<float>(Header.MarginWidth) * PointsPerTwip;
        G.MarginLength = static_cast<float>(Header.MarginLength) * PointsPerTwip;
        G.MarginRight = 0;
        G.MarginBottom = 0;
        G.CharWidth = static_cast<float>(Header.CharWidth);
        G.LineHeight = static_cast<float>(Header.LineHeight);
        return;
    }
    if (Header.HasGeometry) {
        if (G.CharWidth == 0)
            G.CharWidth = static_cast<float>(Header.CharWidth);
        if (G.LineHeight == 0)
            G.LineHeight = static_cast<float>(Header.LineHeight);
    }

    bool Landscaped = false;
    if (G.PageLength > 0 && G.PageWidth > 0) {
        // The markup gave the page size; a special queue's header may turn it.
        if (SpecialQueue && Header.HasGeometry &&
            ((Header.Orientation == HeaderLandscape && G.PageLength > G.PageWidth) ||
             (Header.Orientation == HeaderPortrait && G.PageLength < G.PageWidth))) {
            auto Turn = [](float& First, float& Second) {
                const float Moving = std::trunc(First);
                First = Second;
                Second = Moving;
            };
            Turn(G.PageLength, G.PageWidth);
            Turn(G.MarginLength, G.MarginWidth);
            Turn(G.MarginBottom, G.MarginRight);
        }
        // The pitch thresholds follow the orientation the page size implies.
        Landscaped = G.PageWidth > G.PageLength;
    } else {
        if (!Orientation.empty() && Orientation[0] == 'L')
            Landscaped = true;
        else if (!Orientation.empty() && Orientation[0] == 'P')
            Landscaped = false;
        else if (Header.HasGeometry)
            Landscaped = Header.Orientation == HeaderLandscape;
        else
            Landscaped = !(Header.ExtentA < Header.ExtentB);
        const TPageGeometry& D = Landscaped ? Landscape : Portrait;
        G.PageLength = D.PageLength;
        G.PageWidth = D.PageWidth;
        G.MarginLength = D.MarginLength;
        G.MarginBottom = D.MarginBottom;
        G.MarginWidth = D.MarginWidth;
        G.MarginRight = D.MarginRight;
    }
    const TPageGeometry& D = Landscaped ? Landscape : Portrait;
    if (G.CharWidth == 0)
        G.CharWidth = TwipsPerInch / PitchFor(Header.Columns, D, D.MinCpi, D.MidCpi, D.MaxCpi, FallbackCpi);
    if (G.LineHeight == 0)
        G.LineHeight = TwipsPerInch / PitchFor(Header.Columns, D, D.MinLpi, D.MidLpi, D.MaxLpi, FallbackLpi);
}
