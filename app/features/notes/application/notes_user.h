#pragma once

#include <QString>

namespace bw::platform {
class Ref;
}

namespace bw {

// The current user's id ("" when there is none), watched: a holder built with
// it is built again for the next user.
[[nodiscard]] QString watchCurrentUserId(platform::Ref& ref);

} // namespace bw
