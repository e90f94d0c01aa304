/*
 * Supplies an empty hook by default, with which AuthNotifier ends a refused sign-in directly.
 */
#include "app/features/auth/application/before_sign_in_ends.h"

#include <memory>

namespace bw {

const platform::Provider<BeforeSignInEnds> beforeSignInEndsProvider(
    [](platform::Ref&) { return std::make_shared<BeforeSignInEnds>(); }, QStringLiteral("beforeSignInEndsProvider"));

} // namespace bw
