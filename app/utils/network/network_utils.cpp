/*
 * Answers with a constant; no network probe is made.
 */
#include "app/utils/network/network_utils.h"

namespace bw {

bool NetworkUtils::isConnected()
{
    return true;
}

} // namespace bw
