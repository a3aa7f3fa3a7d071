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
