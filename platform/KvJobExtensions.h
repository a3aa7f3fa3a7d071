#pragma once
// KvJobExtensions: the extensions of a job's files, the one place that
// names them.
//
// A job's files share the job's name and differ by extension (see
// jobs/JobFiles.h, whose TJobFiles builds a job's paths from these). The
// stream writers, the workbook store and the settings below the jobs
// library name the files they write beside a job, or the ones a job's
// outputs and work files are known by, with these too, so renaming an
// extension is a change of one line here. Extensions keep their dot and
// their exact case, as the job's files are named.

#include <array>
#include <string_view>

namespace KvJobExt {

inline constexpr std::string_view Con = ".Con"; // control file
inline constexpr std::string_view Tmp = ".Tmp"; // LPD control data, then the first control file
inline constexpr std::string_view Lpr = ".lpr"; // spool data
inline constexpr std::string_view Rcv = ".Rcv"; // receipt of a job received whole
inline constexpr std::string_view Log = ".Log"; // the job's log
inline constexpr std::string_view Lik = ".lik"; // formatted stream
inline constexpr std::string_view Lix = ".lix"; // formatted stream text
inline constexpr std::string_view Flt = ".flt"; // burst file
inline constexpr std::string_view Bad = ".Bad"; // a control file that could not be read
inline constexpr std::string_view Pcl = ".pcl"; // PCL data: the spool data's PCL copy, a PCL macro
inline constexpr std::string_view Pcw = ".pcw"; // work file of a PCL macro store, beside its input
inline constexpr std::string_view Lph = ".lph"; // the spool data's head kept while a PCL exit blanks it
inline constexpr std::string_view Pdf = ".pdf";
inline constexpr std::string_view Rtf = ".rtf";
inline constexpr std::string_view Asc = ".asc";   // text result
inline constexpr std::string_view Txt = ".txt";   // text result under its other name
inline constexpr std::string_view Xls = ".xls";   // workbook result, and a markup's workbook template
inline constexpr std::string_view Xlsx = ".xlsx"; // the same in the Excel 2007 format
inline constexpr std::string_view Tif = ".tif";   // a fax's picture
inline constexpr std::string_view Zip = ".zip";
inline constexpr std::string_view Set = ".set"; // sets file of a set or merge folder
inline constexpr std::string_view Lck = ".lck"; // job lock file (Temp/Lock)

// The results of a job that the settings list as its outputs before the
// user's own extensions, in their order.
inline constexpr std::array<std::string_view, 8> DeliveredOutputs{Pdf, Rtf, Asc, Txt, Xls, Xlsx, Tif, Zip};
// The work files of a job that the settings list, in their order.
inline constexpr std::array<std::string_view, 7> DeliveredWork{Tmp, Lpr, Log, Lik, Lix, Flt, Con};

} // namespace KvJobExt
