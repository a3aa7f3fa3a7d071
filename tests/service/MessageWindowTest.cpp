// The service's message thread: order, synchronous sends, early replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "service/MessageWindow.h"

TEST(MessageWindow, PostsAndSendsRunInOrderOnOneThread) {
    std::vector<int> Seen;
    std::thread::id HandlerThread;
    TMessageWindow Window([&](unsigned Msg, intptr_t, intptr_t) {
        Seen.push_back(static_cast<int>(Msg));
        HandlerThread = std::this_thread::get_id();
    });
    Window.Post(1, 0, 0);
    Window.Post(2, 0, 0);
    Window.Send(3, 0, 0); // returns once 1, 2 and 3 are handled
    EXPECT_EQ(Seen, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(HandlerThread, std::this_thread::get_id());
    Window.Quit();
    Window.Post(4, 0, 0); // dropped
    Window.Send(5, 0, 0); // returns at once
    EXPECT_EQ(Seen.size(), 3u);
}

TEST(MessageWindow, ReplyFreesTheSenderButNotFromANestedSend) {
    std::atomic<bool> SlowPartDone{false};
    std::promise<void> Gate;
    const std::shared_future<void> GateOpen = Gate.get_future().share();
    TMessageWindow* Self = nullptr;
    TMessageWindow Window([&](unsigned Msg, intptr_t, intptr_t) {
        if (Msg == 1) { // copies what it needs, frees the sender, then works on
            Self->Reply();
            // The rest waits for the test: a sender that were not freed would
            // never get here to open the gate.
            GateOpen.wait();
            SlowPartDone = true;
        } else if (Msg == 2) { // sends to itself; the inner handler replies
            Self->Send(3, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            SlowPartDone = true;
        } else if (Msg == 3) {
            Self->Reply();
        }
    });
    Self = &Window;
    Window.Send(1, 0, 0);
    EXPECT_FALSE(SlowPartDone);
    Gate.set_value();
    Window.Send(4, 0, 0); // waits for the rest of 1
    EXPECT_TRUE(SlowPartDone);
    SlowPartDone = false;
    Window.Send(2, 0, 0);
    EXPECT_TRUE(SlowPartDone); // the nested reply did not free this sender
}
