#include "formatting/PdfLexical.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes a literal string escapes: its delimiters and the line ends a
// reader would change.
constexpr std::array<bool, 256> LiteralEscapes = [] {
    std::array<bool, 256> T{};
    for (unsigned char C : {'(', ')', '\\', '\r', '\n'})
        T[C] = true;
    return T;
}();

#if defined(__SSE2__)
// The bytes of W that a literal string escapes, one bit each.
unsigned EscapeMask(__m128i W) {
    const __m128i Hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(W, _mm_set1_epi8('(')), _mm_cmpeq_epi8(W, _mm_set1_epi8(')'))),
        _mm_or_si128(
            _mm_cmpeq_epi8(W, _mm_set1_epi8('\\')),
            _mm_or_si128(_mm_cmpeq_epi8(W, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(W, _mm_set1_epi8('\n')))));
    return static_cast<unsigned>(_mm_movemask_epi8(Hits));
}
#endif

// Copies the run of bytes from P on that need no escape to Into, which it
// moves on, and returns the run's end (End when no byte needs one). Where
// the processor has SSE2 (every x86-64 does), sixteen bytes are looked at
// and stored at once (all sixteen, Into moving on by the plain ones), and
// the last of a run of sixteen or more are read as the sixteen that end it;
// Into has room for sixteen bytes more than the run.
const char* CopyPlain(const char* P, const char* const End, char*& Into) {
#if defined(__SSE2__)
    if (End - P >= 16) {
        for (; End - P > 16; P += 16, Into += 16) {
            const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Into), W);
            if (const unsigned Mask = EscapeMask(W)) {
                Into += __builtin_ctz(Mask);
                return P + __builtin_ctz(Mask);
            }
        }
        // The bytes of the last sixteen before P went out as they are.
        const auto Back = static_cast<size_t>(P - (End - 16));
        const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(End - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Into - Back), W);
        if (const unsigned Mask = EscapeMask(W) >> Back) {
            Into += __builtin_ctz(Mask);
            return P + __builtin_ctz(Mask);
        }
        Into += End - P;
        return End;
    }
#endif
    while (P < End && !LiteralEscapes[static_cast<unsigned char>(*P)])
        *Into++ = *P++;
    return P;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsPrintableAscii(std::string_view Text) {
    for (const char C : Text)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7F)
            return false;
    return true;
}

} // namespace

char* PdfPutLiteralBody(char* Into, std::string_view Bytes) {
    const char* P = Bytes.data();
    const char* const End = P + Bytes.size();
    for (;;) {
        P = CopyPlain(P, End, Into);
        if (P == End)
            return Into;
        *Into++ = '\\';
        *Into++ = *P == '\r' ? 'r' : *P == '\n' ? 'n' : *P;
        ++P;
    }
}

namespace {

template <class TOut> void AppendLiteral(TOut& Out, std::string_view Bytes) {
    const size_t At = Out.size();
    Out.resize(At + PdfLiteralRoom(Bytes.size()));
    char* Into = Out.data() + At;
    *Into++ = '(';
    Into = PdfPutLiteralBody(Into, Bytes);
    *Into++ = ')';
    Out.resize(size_t(Into - Out.data()));
}

} // namespace

void PdfAppendLiteral(std::string& Out, std::string_view Bytes) { AppendLiteral(Out, Bytes); }
void PdfAppendLiteral(TPdfBytes& Out, std::string_view Bytes) { AppendLiteral(Out, Bytes); }

std::string PdfLiteral(std::string_view Bytes) {
    std::string Out;
    PdfAppendLiteral(Out, Bytes);
    return Out;
}

std::string PdfHexString(std::string_view Bytes) {
    std::string Out;
    Out.reserve(2 * Bytes.size() + 2);
    Out.push_back('<');
    for (const char C : Bytes) {
        Out.push_back(HexDigits[static_cast<unsigned char>(C) >> 4]);
        Out.push_back(HexDigits[static_cast<unsigned char>(C) & 15]);
    }
    Out.push_back('>');
    return Out;
}

std::string PdfName(std::string_view Name) {
    std::string Out = "/";
    for (const char C : Name) {
        const auto U = static_cast<unsigned char>(C);
        if (U == 0)
            continue;
        if (U <= 0x20 || U >= 0x7F || std::string_view("()<>[]{}/%#").find(C) != std::string_view::npos) {
            Out.push_back('#');
            Out.push_back(HexDigits[U >> 4]);
            Out.push_back(HexDigits[U & 15]);
        } else {
            Out.push_back(C);
        }
    }
    return Out;
}

std::string PdfTextString(std::string_view Text, const std::array<char32_t, 256>& Unicode) {
    if (IsPrintableAscii(Text))
        return PdfLiteral(Text);
    std::u32string Chars;
    Chars.reserve(Text.size());
    for (const char C : Text) {
        char32_t U = Unicode[static_cast<unsigned char>(C)];
        if (U == 0)
            U = static_cast<unsigned char>(C) < 0x20 ? U' ' : U'?';
        Chars += U;
    }
    return PdfTextString(Chars);
}

std::string PdfTextString(std::u32string_view Text) {
    std::string Utf16 = "\xFE\xFF";
    auto Put = [&Utf16](char32_t U) {
        Utf16.push_back(char(U >> 8));
        Utf16.push_back(char(U & 0xFF));
    };
    for (char32_t U : Text) {
        if (U > 0xFFFF) {
            U -= 0x10000;
            Put(0xD800 + (U >> 10));
            Put(0xDC00 + (U & 0x3FF));
        } else {
            Put(U);
        }
    }
    return PdfHexString(Utf16);
}
