#pragma once

#include "app/features/shell/presentation/placeholder_page.h"

namespace bw {

// The sign-in page.
class DesktopLoginPage final : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit DesktopLoginPage(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("手机号登录"), parent)
    {
        setObjectName(QStringLiteral("desktopLoginPage"));
    }
};

} // namespace bw
