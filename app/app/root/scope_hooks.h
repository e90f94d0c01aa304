#pragma once

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// Lower rooms declare hooks that only a room above them can serve (the row
// clean-up at sign-in, the weight cache cleared at sign-out, the editor's
// edits stored before a refused sign-in ends, a sync asked for by a feature
// below the engine); this points them at what serves them in the
// application's own scope.
void connectScopeHooks(platform::ProviderScope& scope);

} // namespace bw
