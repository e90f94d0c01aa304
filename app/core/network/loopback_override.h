#pragma once

#include <QString>

namespace bw {

// The address fixed in the build, or, in builds made with
// BW_TEST_SERVICE_OVERRIDE, a loopback http(s) address from the environment
// variable `variable`: the bundle walk and local runs point the real program
// at the fake service that way. A release build never reads the variable,
// and an address that is not on this machine is ignored.
[[nodiscard]] QString addressWithLoopbackOverride(const char* variable, const QString& builtIn);

} // namespace bw
