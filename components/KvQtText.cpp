/*
 * Converts texts between byte strings and QString: KvQt widens each byte through KvAnsiChar,
 * KvAnsi and the host-text pair go through the settings/AnsiUnicode.h converters, and paths use
 * QFile's file-name encoding.
 */
#include "components/KvQtText.h"

#include <QFile>

#include "settings/AnsiUnicode.h"

namespace {

// A view of Text's UTF-16 units, not a copy; it is valid only while Text lives unchanged.
std::u16string_view Units(const QString& Text) {
    return {reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<size_t>(Text.size())};
}

} // namespace

QString KvQt(std::string_view Text) {
    QString Out(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
    QChar* At = Out.data();
    for (const char C : Text)
        *At++ = QChar(KvAnsiChar(static_cast<unsigned char>(C)));
    return Out;
}

std::string KvAnsi(const QString& Text) { return KvUtf16ToAnsi(Units(Text), '?'); }

QString KvQtHostText(std::string_view Text) { return QString::fromStdU16String(KvHostTextToUtf16(Text)); }

std::string KvHostTextOf(const QString& Text) { return KvHostTextOfUtf8(Text.toStdString()); }

QString KvQtPath(const std::string& Path) { return QFile::decodeName(Path.c_str()); }

std::string KvPathOf(const QString& Path) { return QFile::encodeName(Path).toStdString(); }
