#pragma once

#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;

namespace bw::platform {

// The handle that code outside the view tree (toasts of network failures,
// the update dialog) uses to reach the navigator's widget. When no navigator
// is mounted, context() is null and that code does nothing.
class NavigatorKey final
{
public:
    void attach(QWidget* navigator) { m_navigator = navigator; }
    [[nodiscard]] QWidget* context() const { return m_navigator.data(); }
    [[nodiscard]] bool isMounted() const { return !m_navigator.isNull(); }

    // Opens dialog as a named modal route over the navigator; it stays the top
    // route until it closes.
    void openModal(QDialog* dialog, const QString& name);
    // The name of the topmost open modal route, else the empty text.
    [[nodiscard]] QString topModalRouteName();

private:
    struct ModalRoute
    {
        QPointer<QDialog> dialog;
        QString name;
    };

    QPointer<QWidget> m_navigator;
    std::vector<ModalRoute> m_modals; // UI thread only
};

} // namespace bw::platform
