/*
 * Wires the optimizer together: one provider makes the repository, the next builds the controller
 * on it, and the last hands out a copy of the controller's state.
 */
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"

#include "app/features/algorithm/application/fsrs7_training_repository.h"
#include "app/features/auth/application/auth_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace Qt::StringLiterals;

const platform::Provider<Fsrs7TrainingRepository> fsrs7TrainingRepositoryProvider(
    [](platform::Ref&) { return std::make_shared<Fsrs7TrainingRepositoryImpl>(); },
    u"fsrs7TrainingRepositoryProvider"_s);

const platform::Provider<Fsrs7OptimizerController> fsrs7OptimizerProvider(
    [](platform::Ref& ref) {
        // Captured by reference below, so the scope has to outlive the controller. The closure
        // reads the user anew on each call, so an account change needs no new controller.
        platform::ProviderScope& scope = ref.scope();
        return std::make_shared<Fsrs7OptimizerController>([&scope] { return scope.read(currentUserProvider).userId(); },
                                                          ref.readShared(fsrs7TrainingRepositoryProvider));
    },
    u"fsrs7OptimizerProvider"_s);

const platform::Provider<Fsrs7OptimizerState> fsrs7TrainingStatusProvider(
    [](platform::Ref& ref) { return std::make_shared<Fsrs7OptimizerState>(ref.watch(fsrs7OptimizerProvider).state()); },
    u"fsrs7TrainingStatusProvider"_s);

} // namespace bw
