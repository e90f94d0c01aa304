#include "platform/router/navigator_key.h"

#include <algorithm>

#include <QDialog>

namespace bw::platform {

void NavigatorKey::openModal(QDialog* dialog, const QString& name)
{
    m_modals.push_back({dialog, name});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!dialog->isWindow()) {
        // Drawn inside the window, it keeps input from the rest itself; window
        // modality there would only block the window it is drawn in.
        dialog->show();
        dialog->raise();
        return;
    }
    dialog->setModal(true);
    dialog->open();
}

QString NavigatorKey::topModalRouteName()
{
    // Hidden, not invisible: a route opened while the window is not shown yet
    // is still open, and a second one would stack on it.
    m_modals.erase(std::remove_if(m_modals.begin(), m_modals.end(),
                                  [](const ModalRoute& r) { return r.dialog.isNull() || r.dialog->isHidden(); }),
                   m_modals.end());
    return m_modals.empty() ? QString() : m_modals.back().name;
}

} // namespace bw::platform
