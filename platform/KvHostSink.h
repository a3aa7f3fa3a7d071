#pragma once
// The engine's way back to the program that hosts it.
//
// A host (service, interactive program, test) hands the engine a sink: a
// context pointer and two functions. `send` is synchronous and runs on the
// engine's calling thread, so a pointer passed in `l` (a TSrvMsg, for
// instance) only has to stay valid for the duration of the call; the
// receiver copies what it keeps. `post` must be thread-safe and must never
// block. Message numbers and the meaning of `w` and `l` are those of the
// engine's messages. A sink without functions drops every message.

#include <cstdint>

struct KvHostSink {
    void* ctx = nullptr;
    void (*send)(void* ctx, unsigned msg, intptr_t w, intptr_t l) = nullptr;
    void (*post)(void* ctx, unsigned msg, intptr_t w, intptr_t l) = nullptr;
};

// Sends Msg when the sink has a send function; otherwise nothing happens.
inline void KvHostSend(const KvHostSink& Sink, unsigned Msg, intptr_t W, intptr_t L) {
    if (Sink.send)
        Sink.send(Sink.ctx, Msg, W, L);
}

// Posts Msg when the sink has a post function; otherwise nothing happens.
inline void KvHostPost(const KvHostSink& Sink, unsigned Msg, intptr_t W, intptr_t L) {
    if (Sink.post)
        Sink.post(Sink.ctx, Msg, W, L);
}
