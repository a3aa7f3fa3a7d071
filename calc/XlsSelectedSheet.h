#pragma once
// The sheet a workbook (.xls, .xlsx) opens on. LibreOffice stores the
// sheet that was selected when the file was read, not the one selected
// since, for a document without a visible view, as every document of the
// workbook layer is: the layer marks the selected sheet in the stored file.

#include <string>

// Makes Sheet (0-based) the selected and shown sheet of the .xls at Path, in
// place (the file keeps its size), whatever the sheets hold (charts and
// pictures included) and however small the workbook is. Throws KvError
// naming the reason, with the file unchanged, when it is no workbook this
// can read or has no such sheet.
void KvSetXlsSelectedSheet(const std::string& Path, int Sheet);

// The same for an Excel 2007 XML workbook (.xlsx): its workbook view and
// the view of each sheet.
void KvSetXlsxSelectedSheet(const std::string& Path, int Sheet);
