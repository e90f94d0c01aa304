#include "platform/router/navigator_key.h"

#include <algorithm>

#include <QDialog>

namespace bw::platform {

void NavigatorKey::openModal(QDialog* dialog, const QString& name)
{
    m_modals.push_back({dialog, name});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
}

QString NavigatorKey::topModalRouteName()
{
    m_modals.erase(std::remove_if(m_modals.begin(), m_modals.end(),
                                  [](const ModalRoute& r) { return r.dialog.isNull() || !r.dialog->isVisible(); }),
                   m_modals.end());
    return m_modals.empty() ? QString() : m_modals.back().name;
}

} // namespace bw::platform
