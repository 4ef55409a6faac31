// A reply that ends the session (the token is no longer valid) ends the service through its one quit
// path: the alert is shown (answered automatically here), the volume detached, the process ends.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"

using TestSupport::logContains;
using TestSupport::waitUntil;

TEST_F(ServiceTest, InvalidTokenOnTheLibraryListEndsTheService)
{
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs));
    Fault fault;
    fault.target = QStringLiteral("entrydoc.get");
    fault.kind = Fault::Kind::Error;
    fault.errcode = 401001;
    fault.errmsg = QStringLiteral("token invalid");
    fault.times = 0;
    docServer().faults().add(fault);

    namesInVolume(); // lists the root, which asks for the library list
    EXPECT_EQ(waitForExit(20000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("WillUnmount")));
    EXPECT_TRUE(logContains(QStringLiteral("NOTE:asked to quit"))); // through its own Quit method
    docServer().faults().clear();
}
