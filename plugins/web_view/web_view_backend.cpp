#include <QWebEngineView>

// Loaded at run time by the web view plug-in on first use.
extern "C" Q_DECL_EXPORT QWidget* bw_web_view_create()
{
    return new QWebEngineView();
}
