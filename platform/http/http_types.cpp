/*
 * Implements the value types a call is made of: it resolves a request's address, keeps headers as
 * a case-blind ordered list, and turns requests, replies and failures into text.
 * RequestFailure::toString builds on Request::url and the name functions here, and cuts the query,
 * user info and fragment from the address it prints.
 */
#include "platform/http/http_types.h"

#include <QUrlQuery>

namespace bw::platform::http {

QString methodName(Method method)
{
    switch (method) {
    case Method::get:
        return QStringLiteral("GET");
    case Method::post:
        return QStringLiteral("POST");
    case Method::put:
        return QStringLiteral("PUT");
    case Method::patch:
        return QStringLiteral("PATCH");
    case Method::del:
        return QStringLiteral("DELETE");
    case Method::head:
        return QStringLiteral("HEAD");
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new method lacks its case.
    return QStringLiteral("GET");
}

void Headers::set(const QString& name, const QString& value)
{
    // A repeated name keeps its first spelling and place and takes the new value, so a name occurs
    // at most once.
    for (auto& [n, v] : m_entries) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    m_entries.emplace_back(name, value);
}

void Headers::remove(const QString& name)
{
    std::erase_if(m_entries, [&](const auto& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QString> Headers::value(const QString& name) const
{
    for (const auto& [n, v] : m_entries) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

QString Headers::toMapText() const
{
    QStringList parts;
    for (const auto& [n, v] : m_entries)
        parts << n + QStringLiteral(": ") + v;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

bool Extras::flag(const QString& key) const
{
    // The lookup matches the stored type exactly, so a stored int 1 gives false, as a missing key
    // does.
    return get<bool>(key).value_or(false);
}

namespace {

bool isAbsoluteAddress(const QString& path)
{
    return path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

} // namespace

// Example: base path /api/, path users?id=1 and a query item a = "b c" give the path /api/users
// and the query id=1&a=b%20c.
QUrl Request::url() const
{
    QUrl target;
    if (isAbsoluteAddress(path)) {
        target = QUrl(path);
    } else {
        // Appended to the base address as text, a path starting "@", "." or ":"
        // would name another user, host or port; set as the path alone, it cannot.
        QString relative = path;
        QString inlineQuery;
        if (const qsizetype mark = relative.indexOf(QLatin1Char('?')); mark >= 0) {
            inlineQuery = relative.mid(mark + 1);
            relative.truncate(mark);
        }
        target = QUrl(baseUrl);
        QString basePath = target.path();
        if (basePath.endsWith(QLatin1Char('/')))
            basePath.chop(1);
        if (!relative.startsWith(QLatin1Char('/')))
            relative.prepend(QLatin1Char('/'));
        // TolerantMode takes %20 in the path as an escape; setPath's default mode would encode the
        // percent sign again, giving %2520.
        target.setPath(basePath + relative, QUrl::TolerantMode);
        // A null string removes the query along with its question mark, while an empty one would
        // leave a bare question mark. Either way a query in the base address is dropped.
        target.setQuery(inlineQuery.isEmpty() ? QString() : inlineQuery);
        target.setFragment(QString());
    }
    if (!query.empty()) {
        // Starts from the query already in the address, so inline items come first. Names and
        // values are encoded beforehand because QUrlQuery would read a percent sign as an escape
        // and pass a plus sign through unchanged.
        QUrlQuery q(target);
        for (const auto& [k, v] : query)
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(k)),
                           QString::fromUtf8(QUrl::toPercentEncoding(v)));
        target.setQuery(q);
    }
    return target;
}

QString Request::bodyText() const
{
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default one throws, and
    // printing a log line would then raise an exception.
    if (const Json* json = std::get_if<Json>(&body))
        return QString::fromStdString(json->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (const RawBody* raw = std::get_if<RawBody>(&body))
        return QStringLiteral("<%1 bytes>").arg(raw->bytes.size());
    if (const FormData* form = std::get_if<FormData>(&body)) {
        QStringList names;
        for (const auto& f : form->fields)
            names << f.name;
        for (const auto& f : form->files)
            names << f.field + QStringLiteral("=<file ") + f.fileName + QLatin1Char('>');
        return QStringLiteral("FormData{") + names.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return {};
}

QString Reply::bodyText() const
{
    if (data.is_string())
        return QString::fromStdString(data.get<std::string>());
    if (!data.is_null())
        return QString::fromStdString(data.dump(-1, ' ', false, Json::error_handler_t::replace));
    // data is null for byte replies as well as empty ones, so the raw bytes stand in.
    return QString::fromUtf8(raw);
}

QString failureKindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case FailureKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case FailureKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case FailureKind::badCertificate:
        return QStringLiteral("badCertificate");
    case FailureKind::badResponse:
        return QStringLiteral("badResponse");
    case FailureKind::cancelled:
        return QStringLiteral("cancelled");
    case FailureKind::connectionError:
        return QStringLiteral("connectionError");
    case FailureKind::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

bool isTimeoutKind(FailureKind kind)
{
    return kind == FailureKind::connectionTimeout || kind == FailureKind::sendTimeout
        || kind == FailureKind::receiveTimeout;
}

RequestFailure::RequestFailure(Request request, FailureKind kind, QString message, QString error,
                               std::optional<Reply> reply)
    : AppException(std::move(message))
    , m_request(std::move(request))
    , m_kind(kind)
    , m_error(std::move(error))
    , m_reply(std::move(reply))
{
}

QString RequestFailure::toString() const
{
    QString text = QStringLiteral("RequestFailure [") + failureKindName(m_kind) + QStringLiteral("]: ") + message();
    const QUrl address = m_request.url();
    text += QStringLiteral(" (") + methodName(m_request.method) + QLatin1Char(' ')
        + address.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (m_reply)
        text += QStringLiteral(", status ") + QString::number(m_reply->status);
    text += QLatin1Char(')');
    return text;
}

} // namespace bw::platform::http
