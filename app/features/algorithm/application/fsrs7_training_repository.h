#pragma once

#include <optional>

#include <QString>

#include "app/features/algorithm/data/fsrs7_param_profile.h"

namespace bw {

// Stores trained weights and rolls them back, journalling both for sync.
class Fsrs7TrainingRepository
{
public:
    virtual ~Fsrs7TrainingRepository() = default;

    [[nodiscard]] virtual std::optional<Fsrs7ParamProfile> getGlobalProfile(const QString& userId) = 0;
    // Database failures propagate.
    virtual void saveGlobalProfile(const Fsrs7ParamProfile& profile) = 0;
    virtual void rollbackAll(const QString& userId) = 0;
};

class Fsrs7TrainingRepositoryImpl final : public Fsrs7TrainingRepository
{
public:
    [[nodiscard]] std::optional<Fsrs7ParamProfile> getGlobalProfile(const QString& userId) override;
    void saveGlobalProfile(const Fsrs7ParamProfile& profile) override;
    void rollbackAll(const QString& userId) override;
};

} // namespace bw
