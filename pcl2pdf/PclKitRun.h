#pragma once
// One conversion of the PCL kit: the argument vector read, the files opened,
// the PCL drawn into the PDF, pages and notes reported.
//
// The export ConvertPcl2Pdf (export/Pcl2pdf.cpp) runs this inside its trap;
// tests call it directly. Results and switches: pcl2pdf/PclKit.h. Failures
// of the PDF document after it was opened are KvErrors; the trap turns them
// into PclKitFailed after the note that names the cause.

#include <cstdint>
#include <string>
#include <vector>

#include "pcl2pdf/PclKit.h"

// The result of a conversion. Only the export turns it into the number of
// the same name in PclKit.h.
enum class [[nodiscard]] TPclKitResult : int32_t{
    Done = PclKitDone,     InputNotOpened = PclKitInputNotOpened,   OutputNotOpened = PclKitOutputNotOpened,
    Failed = PclKitFailed, UnsupportedData = PclKitUnsupportedData, NothingDrawn = PclKitNothingDrawn,
};

TPclKitResult PclKitConvert(const std::vector<std::string>& Args, KvProgressProc Progress, void* Context,
                            unsigned Message);
