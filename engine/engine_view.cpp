#include "engine/engine_view.h"

#include <QVBoxLayout>

#include "engine/engine.h"

namespace bw::engine {

EngineView::EngineView(Engine& engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(&engine)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void EngineView::mount(QWidget* root)
{
    if (m_root && m_root != root)
        m_root->deleteLater();
    m_root = root;
    layout()->addWidget(root);
    root->show();
    setFocusProxy(root);
}

void EngineView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Reported after the paint, outside it: a callback may show or close windows.
    if (m_engine && m_root) {
        QMetaObject::invokeMethod(m_engine.data(), &Engine::frameDrawn, Qt::QueuedConnection);
        // A hidden view is painted only off screen (the first frame, before the window shows).
        if (isVisible() && !m_engine->m_frameShown)
            QMetaObject::invokeMethod(m_engine.data(), &Engine::frameShown, Qt::QueuedConnection);
    }
}

} // namespace bw::engine
