#pragma once

#include <QString>

#include "app/utils/toast/toast_utils.h"
#include "app/utils/toast/toast_widget.h"

namespace bw::test {

// The message of the toast on screen, or "" when none is shown.
[[nodiscard]] inline QString toastText()
{
    const ToastWidget* toast = ToastUtils::current();
    return toast ? toast->message() : QString();
}

} // namespace bw::test
