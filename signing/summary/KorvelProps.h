#pragma once
// The C interface of Res/libKorvelProps.so, the document summary library.
//
// _WriteSummary(file, title, subject, author, keywords, comments) writes a
// file's summary as its extended attributes, under the names of the
// freedesktop shared-metadata convention, each value in UTF-8: a text that
// is empty removes its attribute, so the file shows the summary it was last
// given. The six arguments are zero-terminated UTF-16 texts (a null pointer
// counts as empty). The file name is the engine's CP1252 path: each
// character stands for one byte (U+0081, U+008D, U+008F, U+0090 and U+009D
// for the bytes CP1252 has no character for).
//
// Result: 0 when every attribute was written, else the errno of the first
// failure (ENOTSUP: the file system keeps no user attributes; ENOENT: no
// such file; EINVAL: a file name that is no CP1252 path). No exception
// leaves the export; it may be called from several threads at once.

#include <cstdint>

inline constexpr const char* KorvelPropsLibraryName = "KorvelProps";
inline constexpr const char* PropsWriteSummaryName = "_WriteSummary";

// Attribute names of the five summary texts.
inline constexpr const char* SummaryAttrTitle = "user.dublincore.title";
inline constexpr const char* SummaryAttrSubject = "user.dublincore.subject";
inline constexpr const char* SummaryAttrAuthor = "user.dublincore.creator";
inline constexpr const char* SummaryAttrKeywords = "user.xdg.tags";
inline constexpr const char* SummaryAttrComments = "user.xdg.comment";

extern "C" {
typedef int32_t (*TPropsWriteSummary)(const char16_t* File, const char16_t* Title, const char16_t* Subject,
                                      const char16_t* Author, const char16_t* Keywords,
                                      const char16_t* Comments);
}
