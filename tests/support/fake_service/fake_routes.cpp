#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

void registerAllRoutes(FakeRouter& router)
{
    // The registry: one line per resource group.
    registerAuthRoutes(router);
    registerUserRoutes(router);
    registerOssRoutes(router);
    registerReviewRoutes(router);
    registerNotesRoutes(router);
    registerVersionRoutes(router);
    registerDefaultDataRoutes(router);
    registerSyncRoutes(router);
    registerDocumentRoutes(router);
}

} // namespace bw::test
