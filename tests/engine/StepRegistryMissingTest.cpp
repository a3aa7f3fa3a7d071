// An engine built without one of its steps does not come up: the engine
// object names the step whose registration is missing, and _Create reports
// that and fails, where it ran with a step that silently took no jobs.
#include "engine/StepRegistry.h"

#include <gtest/gtest.h>

#include "engine/server/SrvObject.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IdleParts.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace {

// This program registers every part but the mail step.
const KvStepRegistration Conversion(StepIdConversion, KvIdleStep(StepIdConversion));
const KvStepRegistration Keep(StepIdKeep, KvIdleStep(StepIdKeep));
const KvListenerRegistration Listener(KvIdleListener());

} // namespace

TEST(StepRegistryMissing, TheEngineNamesTheStepThatIsNotRegistered) {
    KvTempDir Base;
    TCaptureSink Capture;
    Base.Write("Korvel.ini", "[SMTP]\r\nSERVER=mail.example.com\r\n");

    EXPECT_THAT([&] { TSrvObject Engine(Capture.Sink(), Base.Root(), true); },
                FailsWith(ErrEngineGeneral, "The engine has no mail step: step 3 is not registered."));
    EXPECT_THAT([&] { KvCreateStep(StepIdMail, Base.Root()); },
                FailsWith(ErrEngineGeneral, testing::HasSubstr("mail step")));
    EXPECT_NE(KvCreateStep(StepIdKeep, Base.Root()), nullptr);
}
