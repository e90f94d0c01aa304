#pragma once

#include <memory>

#include <QPointer>

#include "engine/engine_export.h"
#include "engine/engine_view.h"

class QWidget;

namespace bw::engine {

class Engine;

// Owns the running engine and its view; releasing the controller stops both.
class BW_ENGINE_EXPORT ViewController
{
public:
    // Null when there is no engine.
    [[nodiscard]] static std::unique_ptr<ViewController> create(int width, int height, std::unique_ptr<Engine> engine);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    [[nodiscard]] Engine* engine() const { return m_engine.get(); }
    [[nodiscard]] QWidget* view() const;
    void forceRedraw();

private:
    ViewController(int width, int height, std::unique_ptr<Engine> engine);

    std::unique_ptr<Engine> m_engine;
    // The host parents the view into its window; whoever goes first deletes it.
    QPointer<EngineView> m_view;
};

} // namespace bw::engine
