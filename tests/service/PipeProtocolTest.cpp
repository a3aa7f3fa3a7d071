// Commands and data messages between the service and its monitors.
#include <gtest/gtest.h>

#include "service/PipeProtocol.h"
#include "tests/support/TestSupport.h"

using namespace std::string_literals;

TEST(PipeProtocol, CommandIsSplitAtItsFirstQuestionMark) {
    struct ParseCase {
        const char* Name;
        std::string In;
        char Letter;
        std::string Key, Argument, Payload;
    };
    const ParseCase Cases[] = {
        {"key only", "AHOST:1A2B", 'A', "HOST:1A2B", "", ""},
        {"update", "UHOST:1A2B?LP000123rec\r\nord", 'U', "HOST:1A2B", "LP000123", "rec\r\nord"},
        {"delete", "DHOST:1A2B?LP000123", 'D', "HOST:1A2B", "LP000123", ""},
        {"short argument", "DHOST:1A2B?LP1", 'D', "HOST:1A2B", "LP1", ""},
        {"question mark first", "A?LP000123", 'A', "?LP000123", "", ""},
        {"second question mark in payload", "UK?LP000001a?b", 'U', "K", "LP000001", "a?b"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TPipeCommand Command = ParsePipeCommand(C.In);
        EXPECT_EQ(Command.Letter, C.Letter);
        EXPECT_EQ(Command.ClientKey, C.Key);
        EXPECT_EQ(Command.Argument, C.Argument);
        EXPECT_EQ(Command.Payload, C.Payload);
    }
    EXPECT_EQ(BuildPipeCommand('U', "K", "LP000001", "rec"), "UK?LP000001rec");
    EXPECT_EQ(BuildPipeCommand('A', "K"), "AK");
}

TEST(PipeProtocol, DataMessageLayouts) {
    EXPECT_EQ(BuildPipeReply('A', "0 0 0 0 0 0 0 0 "), "\x01"
                                                       "A0 0 0 0 0 0 0 0 ");
    EXPECT_EQ(BuildPipeReply('T', ""), "\x01T");
    // Kind 0, type 225, category LPD 2, value 2, no text: 9 bytes.
    EXPECT_EQ(BuildPipeNotify(0, 225, 2, 2, ""), KvUnhex("03 0000 E100 0200 0200"));
    // Statistics: type 224, value 995 (0x03E3).
    EXPECT_EQ(BuildPipeNotify(0, 224, 0, 995, "1 "), KvUnhex("03 0000 E000 0000 E303 3120"));
    // A zero byte ends the text; the message keeps its length.
    EXPECT_EQ(BuildPipeNotify(1, 4, 3, 117, "ab\0cd"s), KvUnhex("03 0100 0400 0300 7500 6162 000000"));
    // A record longer than a command goes whole.
    EXPECT_EQ(BuildPipeNotify(1, 4, 3, 117, std::string(20000, 'x')).size(), 20009u);

    const auto Notify = ParsePipeNotify(KvUnhex("03 0100 0100 0200 6D00") + "rec");
    ASSERT_TRUE(Notify);
    EXPECT_EQ(Notify->Kind, 1);
    EXPECT_EQ(Notify->EventType, 1);
    EXPECT_EQ(Notify->Category, 2);
    EXPECT_EQ(Notify->Value, 109);
    EXPECT_EQ(Notify->Text, "rec");
    EXPECT_FALSE(ParsePipeNotify(KvUnhex("03 0100 0100")));
    EXPECT_FALSE(ParsePipeNotify("\x01"
                                 "A0 0 0 0 0 0 0 0 "));
}
