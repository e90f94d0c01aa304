/*
 * Ties one engine to one view: construction sizes the view, attaches it and then starts the
 * engine; destruction removes the view first.
 */
#include "engine/view_controller.h"

#include "engine/engine.h"
#include "engine/engine_view.h"

namespace bw::engine {

std::unique_ptr<ViewController> ViewController::create(int width, int height, std::unique_ptr<Engine> engine)
{
    if (!engine)
        return nullptr;
    return std::unique_ptr<ViewController>(new ViewController(width, height, std::move(engine)));
}

ViewController::ViewController(int width, int height, std::unique_ptr<Engine> engine)
    : m_engine(std::move(engine))
    , m_view(new EngineView(*m_engine))
{
    m_view->resize(width, height);
    m_engine->attachView(m_view.data());
    // Comes last, so the engine starts with its view attached and sized.
    m_engine->start();
}

// If a parent window already deleted the view, the QPointer is null and the delete does nothing.
ViewController::~ViewController()
{
    // The view (and the application's widgets in it) go before the engine.
    delete m_view.data();
    m_engine.reset();
}

QWidget* ViewController::view() const
{
    return m_view.data();
}

void ViewController::forceRedraw()
{
    m_engine->scheduleFrame();
}

} // namespace bw::engine
