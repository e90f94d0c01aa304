#include <QLabel>

#include "engine/app_binding.h"

// A minimal application: mounts one label as its root.
extern "C" Q_DECL_EXPORT void bw_app_main(int, const char* const*)
{
    auto* root = new QLabel(QStringLiteral("test application"));
    root->setObjectName(QStringLiteral("testRoot"));
    bw::engine::AppBinding::runApp(root);
}
