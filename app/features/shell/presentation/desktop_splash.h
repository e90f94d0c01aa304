#pragma once

#include <QWidget>

namespace bw {

// The start page: once the stored-login check has decided, it goes to "/home"
// when signed in and to "/login" otherwise.
class DesktopSplash final : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopSplash(QWidget* parent = nullptr);

private:
    void decide();

    bool m_left = false;
};

} // namespace bw
