#pragma once

#include "tests/support/fake_service/fake_service.h"

namespace bw::test {

// One function per resource group, each in its own fake_<group>_routes.cpp.
void registerAuthRoutes(FakeRouter& router);
void registerUserRoutes(FakeRouter& router);
void registerOssRoutes(FakeRouter& router);
void registerReviewRoutes(FakeRouter& router);
void registerNotesRoutes(FakeRouter& router);
void registerVersionRoutes(FakeRouter& router);
void registerDefaultDataRoutes(FakeRouter& router);
void registerSyncRoutes(FakeRouter& router);
void registerDocumentRoutes(FakeRouter& router);

// Registers every group listed in fake_routes.cpp.
void registerAllRoutes(FakeRouter& router);

} // namespace bw::test
