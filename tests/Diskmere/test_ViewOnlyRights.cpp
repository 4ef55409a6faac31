// Which rights bits make a server file view-only: some bits set, all within one of the view-only masks.
#include "Diskmere/DVFileSystemCoordinator.h"

#include <gtest/gtest.h>

TEST(ViewOnlyRights, MasksDecide)
{
    const struct {
        qint64 attrbute;
        bool viewOnly;
    } cases[] = {
        {0x5, true},   {0x15, true},  {0x105, true}, {qint64(0xff000015), true}, {qint64(0xff000000), true},
        {0, false},    {0x7, false},  {0x115, false}, {0x40, false}, {qint64(0x100000005), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrbute);
        EXPECT_EQ(DVFileSystemCoordinator::isViewOnlyAttribute(c.attrbute), c.viewOnly);
    }
}
