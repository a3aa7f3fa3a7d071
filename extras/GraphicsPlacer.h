#pragma once
// Overlay images (logos, forms, signatures) stamped beneath the content of
// the pages of a finished PDF.
//
// The overlays are the IMAGE sections of an overlay instruction file, read as
// TGraphSpec slots 0 to 19. Each JPEG is added to the document once and drawn
// by reference on the pages its page mode selects, at LEFT / TOP points from
// the page's top-left corner, sized by its JFIF resolution times SCALE. All of
// a page's overlays go into one content stream placed before the page's own
// content, so the printed text stays on top; lower slots are drawn later, so
// slot 0 lies topmost where overlays overlap.
//
// Nothing is reported: a slot whose image is missing or not a usable JPEG is
// dropped, a PDF that cannot be read is left as it is, and the file is
// rewritten (temporary file + rename) only when an overlay was drawn. Runs on
// the caller's thread; shares nothing with other calls.

#include <string>

#include "platform/ExtrasApi.h"

// Places the overlays of IniFile on PdfFile in place; image FILE names are
// looked up in the folder part of BaseFile (up to and including its last
// "/"). Progress (may be null) gets WM_GRAPHICS_PROGRESS after each page.
// Throws KvError only when the changed file cannot be saved.
void PlaceGraphics(KvProgressProc Progress, void* ProgressContext, const std::string& PdfFile,
                   const std::string& IniFile, const std::string& BaseFile);

// Whether a slot of page mode Button draws on page P of a document of N
// pages (gbCycle: when P is the slot's NextPage).
bool GraphModeSelects(int Button, int P, int N, int NextPage);
