#include "platform/KvSocket.h"

#include <gtest/gtest.h>

#include "platform/KvMessageServer.h"
#include "tests/support/TestSupport.h"

TEST(KvSocket, MessagesKeepTheirBoundaries) {
    const auto [A, B] = KvMessageSocketPair();
    ASSERT_TRUE(KvSendMessage(A, "first"));
    ASSERT_TRUE(KvSendMessage(A, std::string("a\0b", 3)));
    EXPECT_EQ(KvReceiveMessage(B), "first");
    EXPECT_EQ(KvReceiveMessage(B), std::string("a\0b", 3));
    // The other end gone: a send fails instead of ending the process, and
    // the reader sees the end of the connection.
    KvCloseSocket(B);
    EXPECT_FALSE(KvSendMessage(A, "lost"));
    KvCloseSocket(A);
    const auto [C, D] = KvMessageSocketPair();
    KvCloseSocket(C);
    EXPECT_FALSE(KvReceiveMessage(D).has_value());
    KvCloseSocket(D);
    EXPECT_FALSE(KvSendMessage(-1, "x"));
}

TEST(KvSocket, ReceiveWithinTellsAnEmptyWaitFromTheEnd) {
    const auto [A, B] = KvMessageSocketPair();
    bool Closed = false;
    // Nothing was sent: the wait ends empty, the connection stays.
    EXPECT_FALSE(KvReceiveMessageWithin(B, 0, 100, Closed).has_value());
    EXPECT_FALSE(Closed);
    ASSERT_TRUE(KvSendMessage(A, "hello"));
    EXPECT_EQ(KvReceiveMessageWithin(B, KvWaitLimitMs, 100, Closed), "hello");
    EXPECT_FALSE(Closed);
    KvCloseSocket(A);
    EXPECT_FALSE(KvReceiveMessageWithin(B, KvWaitLimitMs, 100, Closed).has_value());
    EXPECT_TRUE(Closed);
    KvCloseSocket(B);
}

TEST(KvSocket, ReceiveTakesTheMessageSizeNotTheLimit) {
    const auto [A, B] = KvMessageSocketPair();
    // A limit no buffer could have: each message gets a buffer of its own
    // size, so a listing of many small records costs nothing per limit.
    constexpr size_t NoBufferThatLarge = size_t{1} << 60;
    bool Closed = false;
    for (int I = 0; I < 3; ++I) {
        ASSERT_TRUE(KvSendMessage(A, "record " + std::to_string(I)));
        EXPECT_EQ(KvReceiveMessageWithin(B, KvWaitLimitMs, NoBufferThatLarge, Closed),
                  "record " + std::to_string(I));
    }
    ASSERT_TRUE(KvSendMessage(A, "blocking"));
    EXPECT_EQ(KvReceiveMessage(B, NoBufferThatLarge), "blocking");
    // A message beyond the limit still comes cut to it, as before.
    ASSERT_TRUE(KvSendMessage(A, "0123456789"));
    EXPECT_EQ(KvReceiveMessage(B, 4), "0123");
    ASSERT_TRUE(KvSendMessage(A, "next"));
    EXPECT_EQ(KvReceiveMessageWithin(B, KvWaitLimitMs, 100, Closed), "next");
    KvCloseSocket(A);
    KvCloseSocket(B);
}

// A send that would wait for the reader says so instead, and the wait for
// room ends once the reader has taken a message; a send to a connection
// whose reader is gone fails.
TEST(KvSocket, ATrySendTellsAFullConnectionAndTheWaitForRoom) {
    const auto [A, B] = KvMessageSocketPair();
    const std::string Record(4096, 'r');
    int Sent = 0;
    KvTrySend Result;
    while ((Result = KvTrySendMessage(A, Record)) == KvTrySend::Sent)
        ++Sent;
    EXPECT_EQ(Result, KvTrySend::Full);
    EXPECT_GT(Sent, 0);
    EXPECT_TRUE(KvWaitWritable({A}, 0).empty());
    // Room comes back as the reader takes what came.
    while (KvWaitWritable({A}, 0).empty())
        ASSERT_EQ(KvReceiveMessage(B, Record.size()), Record);
    EXPECT_EQ(KvTrySendMessage(A, Record), KvTrySend::Sent);
    KvCloseSocket(B);
    EXPECT_EQ(KvWaitWritable({A}, KvWaitLimitMs), std::vector<size_t>{0});
    EXPECT_EQ(KvTrySendMessage(A, Record), KvTrySend::Failed);
    KvCloseSocket(A);
}
