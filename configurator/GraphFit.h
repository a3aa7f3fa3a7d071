#pragma once
// The arithmetic of the graphics page: fitting the thumbnail of an image
// and the preview of a page into their boxes, and the size of an image on
// the page. Plain functions of their arguments; any thread.
//
// Both fits shrink a factor f from 1 in fixed steps until the shape fits:
// the thumbnail by 0.05 (width trunc(box x f), height trunc(box x f x
// height / width)), the preview by 0.0125 (width trunc(box width x f),
// height trunc(box width x f x page height / page width)). The steps are
// added up in double precision, as the sizes users know were found; a
// shape too narrow for any step ends at f <= 0 and gets the size 1 x 1.

struct TFitSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TFitSize&) const = default;
};

inline constexpr int ThumbnailBox = 160;
inline constexpr int PreviewBoxWidth = 238;
inline constexpr int PreviewBoxHeight = 205;

// The thumbnail of an image of Width x Height pixels in a square Box.
TFitSize FitThumbnail(int Width, int Height, int Box = ThumbnailBox);
// The preview of a page of Width x Height points.
TFitSize FitPreview(int Width, int Height, int BoxWidth = PreviewBoxWidth, int BoxHeight = PreviewBoxHeight);
// The length of Pixels at Scale and Dpi dots per inch, in a unit of
// UnitFactor points (1 points, 28.346 centimetres, 72 inches).
double ImageExtent(int Pixels, double Scale, double Dpi, double UnitFactor);
