#pragma once

#include "app/core/storage/storage_service.h"

namespace bw {

// The two SM-19 settings, read and never written by the system.
class Sm19Settings
{
public:
    Sm19Settings() = delete;

    // "retention_k": the decay constant within [0.3, 4.0]; 4.0 without a usable value.
    [[nodiscard]] static double retentionK(const StorageService& storage);
    // "wm_test_latest_score" turned into the initial stability of new tasks; 3.0 without a score.
    [[nodiscard]] static double initialStability(const StorageService& storage);
};

} // namespace bw
