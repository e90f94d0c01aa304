#pragma once

#include "app/features/shell/presentation/placeholder_page.h"

namespace bw {

// The shell of the signed-in application.
class DesktopHomePage final : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit DesktopHomePage(QWidget* parent = nullptr)
        : PlaceholderPage(QStringLiteral("desktopHomePage"), QStringLiteral("主页"), QStringLiteral("主页尚未完成"),
                          parent)
    {
    }
};

} // namespace bw
