#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/engine_export.h"

namespace bw::engine {

class Engine;

// The engine's view: a native child window that holds the application's root.
class BW_ENGINE_EXPORT EngineView final : public QWidget
{
    Q_OBJECT
public:
    explicit EngineView(Engine& engine, QWidget* parent = nullptr);

    void mount(QWidget* root);
    [[nodiscard]] QWidget* root() const { return m_root.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Engine> m_engine;
    QPointer<QWidget> m_root;
};

} // namespace bw::engine
