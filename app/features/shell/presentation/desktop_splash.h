#pragma once

#include "app/features/shell/presentation/placeholder_page.h"

namespace bw {

// The start page: once the stored-login check has decided, it goes to "/home"
// when signed in and to "/login" otherwise.
class DesktopSplash final : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit DesktopSplash(QWidget* parent = nullptr);

private:
    void decide();

    bool m_left = false;
};

} // namespace bw
