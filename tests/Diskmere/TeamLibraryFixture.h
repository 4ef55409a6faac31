#pragma once
// Disk-service tests on the library "Team" of the test account: its server document, paths to it on the
// mounted volume, and no injected server fault left behind by a test.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"

class TeamLibraryTest : public ServiceTest {
protected:
    // The library's place below the volume.
    static QString library() { return QStringLiteral("GroupDocuments.localized/Team"); }
    void TearDown() override
    {
        docServer().faults().clear();
        ServiceTest::TearDown();
    }
    static Document team() { return *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team")); }
    static QString inTeam(const QString& relative) { return mountPoint() + QLatin1Char('/') + library() + QLatin1Char('/') + relative; }
};
