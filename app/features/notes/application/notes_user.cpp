/*
 * Takes the id from the watched auth state, which ties the calling provider to it.
 */
#include "app/features/notes/application/notes_user.h"

#include "app/features/auth/application/auth_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

QString watchCurrentUserId(platform::Ref& ref)
{
    return ref.watch(currentUserProvider).userId();
}

} // namespace bw
