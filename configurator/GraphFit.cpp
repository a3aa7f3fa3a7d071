#include "configurator/GraphFit.h"

#include <cmath>

namespace {

constexpr double ThumbnailStep = 0.05;
constexpr double PreviewStep = 0.0125;
constexpr double PointsPerInch = 72.0;

// Lowers f by Step until the box's width times f and the shape's height
// (Ratio of the width) both fit.
TFitSize Fit(int BoxWidth, int MaxWidth, int MaxHeight, double Ratio, double Step) {
    for (double F = 1.0; F > 0; F -= Step) {
        const TFitSize Size{static_cast<int>(std::trunc(BoxWidth * F)),
                            static_cast<int>(std::trunc(BoxWidth * F * Ratio))};
        if (Size.Width <= MaxWidth && Size.Height <= MaxHeight)
            return Size.Width > 0 && Size.Height > 0 ? Size : TFitSize{1, 1};
    }
    return {1, 1};
}

} // namespace

TFitSize FitThumbnail(int Width, int Height, int Box) {
    if (Width <= 0 || Height <= 0)
        return {Box, Box};
    return Fit(Box, Box, Box, static_cast<double>(Height) / Width, ThumbnailStep);
}

TFitSize FitPreview(int Width, int Height, int BoxWidth, int BoxHeight) {
    if (Width <= 0 || Height <= 0)
        return {BoxWidth, BoxHeight};
    return Fit(BoxWidth, BoxWidth, BoxHeight, static_cast<double>(Height) / Width, PreviewStep);
}

double ImageExtent(int Pixels, double Scale, double Dpi, double UnitFactor) {
    if (Dpi <= 0 || UnitFactor <= 0)
        return 0;
    return Pixels * Scale * PointsPerInch / (UnitFactor * Dpi);
}
