// Texts cross into Qt and back through our own CP1252 table.
#include <gtest/gtest.h>

#include "components/KvQtText.h"

TEST(KvQtText, EveryByteComesBackUnchanged) {
    for (int Byte = 0; Byte < 256; ++Byte) {
        const std::string One(1, static_cast<char>(Byte));
        EXPECT_EQ(KvAnsi(KvQt(One)), One) << Byte;
    }
}

struct TextCase {
    const char* Name;
    std::string Ansi;
    QString Unicode;
};

TEST(KvQtText, TheLettersAndSignsOfTheCodePage) {
    // clang-format off
    const TextCase Cases[] = {
        {"euro and quotes", "\x80 \x93ok\x94", QString::fromUtf8("\u20AC \u201Cok\u201D")},
        {"accented letters", "Gr\xFC\xDF" "e", QString::fromUtf8("Gr\u00FC\u00DFe")},
        {"S caron and oe", "\x8A\x9C", QString::fromUtf8("\u0160\u0153")},
        {"free bytes stand for themselves", "\x81\x8D\x8F\x90\x9D", QString::fromUtf8("\u0081\u008D\u008F\u0090\u009D")},
        {"copyright", "\xA9 2024", QString::fromUtf8("\u00A9 2024")},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvQt(C.Ansi), C.Unicode);
        EXPECT_EQ(KvAnsi(C.Unicode), C.Ansi);
    }
}

TEST(KvQtText, CharactersTheCodePageLacksBecomeQuestionMarks) {
    EXPECT_EQ(KvAnsi(QString::fromUtf8("a\u4E2Db")), "a?b");
    // A character beyond the 16-bit plane is one mark, not two.
    EXPECT_EQ(KvAnsi(QString::fromUtf8("x\U0001F600y")), "x?y");
}

TEST(KvQtText, PathsKeepTheFileSystemsBytes) {
    const std::string Path = "/srv/korvel/Gr\xC3\xBC\xC3\x9F"
                             "e/Res"; // UTF-8, as the file system holds it
    EXPECT_EQ(KvQtPath(Path), QString::fromUtf8("/srv/korvel/Gr\u00FC\u00DFe/Res"));
    EXPECT_EQ(KvPathOf(KvQtPath(Path)), Path);
}

// A host's name shows as UTF-8 where it is UTF-8, else as the host's 8-bit
// text, in any script.
TEST(KvQtText, NamesAHostSent) {
    const struct {
        const char* Name;
        std::string Sent;
        QString Shown;
    } Cases[] = {
        {"UTF-8", "\xC3\x84rger.txt", QString::fromUtf8("\u00C4rger.txt")},
        {"Windows-1252", "\xC4nderung.txt", QString::fromUtf8("\u00C4nderung.txt")},
        {"ASCII", "QSYSPRT", "QSYSPRT"},
        {"UTF-8 beyond Windows-1252", "\xD0\x96urnal", QString::fromUtf8("\u0416urnal")},
        {"Windows-1252 sign", "\x80 5", QString::fromUtf8("\u20AC 5")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvQtHostText(C.Sent), C.Shown);
    }
}
