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

// The end of the run of bytes from P on that need no escape (End when none
// does). Sixteen bytes are compared at once where the processor has SSE2
// (every x86-64 does), the last sixteen of a text read as the sixteen that
// end it; a text shorter than that goes eight bytes in one word, where a
// byte of W equal to B shows as the high bit of its byte in Match(W, B).
const char* PlainEnd(const char* P, const char* const End) {
#if defined(__SSE2__)
    if (End - P >= 16) {
        const __m128i Open = _mm_set1_epi8('('), Close = _mm_set1_epi8(')'), Backslash = _mm_set1_epi8('\\'),
                      Cr = _mm_set1_epi8('\r'), Lf = _mm_set1_epi8('\n');
        auto Hits = [&](const char* From) {
            const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(W, Open), _mm_cmpeq_epi8(W, Close)),
                             _mm_or_si128(_mm_cmpeq_epi8(W, Backslash),
                                          _mm_or_si128(_mm_cmpeq_epi8(W, Cr), _mm_cmpeq_epi8(W, Lf))))));
        };
        for (; End - P > 16; P += 16)
            if (const unsigned Mask = Hits(P))
                return P + __builtin_ctz(Mask);
        // The bytes of the last sixteen before P were seen already.
        const char* const Last = End - 16;
        if (const unsigned Mask = Hits(Last) >> (P - Last))
            return P + __builtin_ctz(Mask);
        return End;
    }
#endif
    constexpr uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
    auto Match = [](uint64_t W, unsigned char B) {
        const uint64_t X = W ^ (Ones * B);
        return (X - Ones) & ~X & Highs;
    };
    for (uint64_t W; End - P >= 8; P += 8) {
        std::memcpy(&W, P, 8);
        if (Match(W, '(') | Match(W, ')') | Match(W, '\\') | Match(W, '\r') | Match(W, '\n'))
            break;
    }
    while (P < End && !LiteralEscapes[static_cast<unsigned char>(*P)])
        ++P;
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

bool PdfIsPlainLiteral(std::string_view Bytes) {
    return PlainEnd(Bytes.data(), Bytes.data() + Bytes.size()) == Bytes.data() + Bytes.size();
}

namespace {

template <class TOut> void AppendLiteral(TOut& Out, std::string_view Bytes) {
    const char* const End = Bytes.data() + Bytes.size();
    const char* P = PlainEnd(Bytes.data(), End);
    if (P == End) {
        // Nothing to escape, as in almost every text of a page.
        Out.push_back('(');
        Out.append(Bytes);
        Out.push_back(')');
        return;
    }
    // Written into room made once for the worst case (every byte from the
    // first escape on escaped).
    const size_t At = Out.size();
    Out.resize(At + Bytes.size() + size_t(End - P) + 2);
    char* Into = Out.data() + At;
    *Into++ = '(';
    std::memcpy(Into, Bytes.data(), size_t(P - Bytes.data()));
    Into += P - Bytes.data();
    for (;;) {
        *Into++ = '\\';
        *Into++ = *P == '\r' ? 'r' : *P == '\n' ? 'n' : *P;
        ++P;
        const char* Run = P;
        P = PlainEnd(P, End);
        if (P > Run) {
            std::memcpy(Into, Run, size_t(P - Run));
            Into += P - Run;
        }
        if (P == End)
            break;
    }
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
    std::string Utf16 = "\xFE\xFF";
    auto Put = [&Utf16](char32_t U) {
        Utf16.push_back(char(U >> 8));
        Utf16.push_back(char(U & 0xFF));
    };
    for (const char C : Text) {
        char32_t U = Unicode[static_cast<unsigned char>(C)];
        if (U == 0)
            U = static_cast<unsigned char>(C) < 0x20 ? U' ' : U'?';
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
