#pragma once
// Fixture makers of the extras tests: small PDFs written by hand and
// readers for what poppler's tools print (JPEGs: tests/support/JpegFixture.h).

#include <string>
#include <vector>

#include "tests/support/JpegFixture.h"

struct TFixturePage {
    std::string Label; // text shown on the page ("A1")
    double Width = 612;
    double Height = 792;
    // A black rectangle in the page content, in points from the top-left
    // corner (none when W is 0).
    double RectLeft = 0, RectTop = 0, RectW = 0, RectH = 0;
};

// A PDF of the pages, one Helvetica label each, with a correct xref table.
std::string MakeFixturePdf(const std::vector<TFixturePage>& Pages);

// One row of `pdfimages -list`.
struct TImageRow {
    int Page = 0;
    int Width = 0;
    int Height = 0;
    std::string Encoding;
    int XPpi = 0;
    int Object = 0; // object number of the image
};
std::vector<TImageRow> ListImages(const std::string& Pdf);

// Page texts by `pdftotext`, one entry per page, trimmed.
std::vector<std::string> PageTexts(const std::string& Pdf);

// Page P rendered at 72 dpi (one pixel a point) by `pdftoppm`.
struct TRender {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;
    // The colour at X, Y from the top-left: 'R' red, 'B' blue, 'K' black,
    // 'W' white, '?' anything else.
    char At(int X, int Y) const;
};
TRender RenderPage(const std::string& Pdf, int Page);
