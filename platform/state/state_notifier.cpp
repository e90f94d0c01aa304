#include "platform/state/state_notifier.h"
