#pragma once
// Overlay images for the PDF writer (TPdfDoc): JPEG and GIF files.
//
// A JPEG file goes into the PDF unchanged (DCT); only its header is read, for
// the size, the colour components and the JFIF density. A GIF file is decoded
// (first image) into 8-bit palette indexes with its colour table and, where
// the file names one, its transparent colour.
//
// Only this module includes libjpeg and giflib. A file that is missing or not
// an image of the type asked for is a KvError naming the file; nothing in the
// file indexes memory before it was checked.

#include <string>

struct TPdfImageData {
    int Width = 0;
    int Height = 0;
    int Components = 0;         // 1 gray, 3 RGB, 4 CMYK (JPEG); 1 for palette images
    double ResX = 0, ResY = 0;  // dots per inch; 0 when the file gives none
    bool Dct = false;           // Data is a JPEG file passed through
    bool AdobeInverted = false; // CMYK JPEG written by Adobe programs (inverted values)
    std::string Palette;        // RGB triples of a palette image
    int TransparentIndex = -1;  // palette index shown as transparent, -1 none
    bool Interlaced = false;    // GIF: the first image is stored interlaced
    std::string Data;           // JPEG bytes, or Width x Height palette indexes
};

TPdfImageData PdfReadJpeg(const std::string& Path);
TPdfImageData PdfReadGif(const std::string& Path);
