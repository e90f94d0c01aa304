/*
 * Answers two methods, one for a single file and one for several, by running a modal Qt file
 * dialog set up from the call's arguments. The accepted type groups are first turned into Qt's
 * filter string, and the dialog's outcome becomes a list of paths or one path, depending on the
 * method. The handler returns only after the dialog has closed.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include <QFileDialog>
#include <QRegularExpression>

#include "engine/plugin_registrar.h"
#include "plugins/plugin_arguments.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

namespace bw::plugins {

QString nameFilters(const QVariantList& acceptedTypeGroups)
{
    // The dot is outside this set too, so "tar.gz" is dropped, while ".pdf" passes because its
    // leading dot is removed before the test.
    static const QRegularExpression unsafe(u"[^A-Za-z0-9_+-]"_s);
    QStringList filters;
    for (const QVariant& group : acceptedTypeGroups) {
        const QVariantMap map = group.toMap();
        QStringList patterns;
        for (const QVariant& ext : map.value(u"extensions"_s).toList()) {
            QString e = ext.toString().trimmed();
            if (e.startsWith(u'.'))
                e.remove(0, 1);
            // An extension with wildcards or separators would widen the filter.
            if (e.isEmpty() || e.contains(unsafe))
                continue;
            patterns << u"*."_s + e;
        }
        // A group left without a usable extension is skipped whole, since a filter with no pattern
        // would be meaningless.
        if (patterns.isEmpty())
            continue;
        QString label = textArgument(map, u"label"_s);
        // Without a label the patterns stand in for it: png and jpg give "*.png *.jpg (*.png
        // *.jpg)".
        if (label.isEmpty())
            label = patterns.join(u' ');
        filters << label + u" ("_s + patterns.join(u' ') + u')';
    }
    return filters.join(u";;"_s);
}

void registerFileSelectorPlugin(engine::PluginRegistrar* registrar)
{
    // The registrar is captured as a bare pointer, so it has to be alive whenever the handler
    // runs.
    registrar->setMethodHandler(u"file_selector"_s, [registrar](const MethodCall& call) {
        const bool many = call.method == u"openFiles"_s;
        if (!many && call.method != u"openFile"_s)
            return MethodResult::notImplemented();
        const QVariantMap args = argumentMap(call.arguments);
        QFileDialog dialog(registrar->topLevelWindow());
        dialog.setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        const QString filters = nameFilters(args.value(u"acceptedTypeGroups"_s).toList());
        if (!filters.isEmpty())
            dialog.setNameFilter(filters);
        if (const QString dir = textArgument(args, u"initialDirectory"_s); !dir.isEmpty())
            dialog.setDirectory(dir);
        if (const QString confirm = textArgument(args, u"confirmButtonText"_s); !confirm.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, confirm);
        // Cancelling is a success, not an error: an empty list for several files, a null value for
        // one.
        if (dialog.exec() != QDialog::Accepted)
            return MethodResult::success(many ? QVariant(QStringList{}) : QVariant());
        const QStringList files = dialog.selectedFiles();
        if (many)
            return MethodResult::success(files);
        return MethodResult::success(files.isEmpty() ? QVariant() : QVariant(files.first()));
    });
}

} // namespace bw::plugins
