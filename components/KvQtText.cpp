#include "components/KvQtText.h"

#include <array>

#include <QFile>

namespace {

// Unicode of the bytes 0x80 to 0x9F; the bytes CP1252 leaves free stand for themselves.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

char16_t UnicodeOf(unsigned char Byte) {
    return Byte >= 0x80 && Byte <= 0x9F ? HighControls[Byte - 0x80] : static_cast<char16_t>(Byte);
}

char ByteOf(char16_t Unit) {
    if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF))
        return static_cast<char>(Unit);
    for (size_t I = 0; I < HighControls.size(); ++I)
        if (HighControls[I] == Unit)
            return static_cast<char>(0x80 + I);
    return '?';
}

} // namespace

QString KvQt(std::string_view Text) {
    QString Out(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
    QChar* At = Out.data();
    for (const char C : Text)
        *At++ = QChar(UnicodeOf(static_cast<unsigned char>(C)));
    return Out;
}

std::string KvAnsi(const QString& Text) {
    std::string Out;
    Out.reserve(static_cast<size_t>(Text.size()));
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const char16_t Unit = Text.at(I).unicode();
        // A character beyond the 16-bit plane is one "?", not two.
        if (QChar::isHighSurrogate(Unit) && I + 1 < Text.size() && Text.at(I + 1).isLowSurrogate())
            ++I;
        Out += ByteOf(Unit);
    }
    return Out;
}

QString KvQtPath(const std::string& Path) { return QFile::decodeName(Path.c_str()); }

std::string KvPathOf(const QString& Path) { return QFile::encodeName(Path).toStdString(); }
