#include "platform/KvHangUp.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace {

sigset_t HangUp() {
    sigset_t Set;
    sigemptyset(&Set);
    sigaddset(&Set, SIGHUP);
    return Set;
}

} // namespace

void KvBlockHangUp() {
    const sigset_t Set = HangUp();
    ::pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int KvHangUpDescriptor() {
    const sigset_t Set = HangUp();
    return ::signalfd(-1, &Set, SFD_CLOEXEC | SFD_NONBLOCK);
}
