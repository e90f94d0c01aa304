#pragma once

#include <QString>
#include <QUrl>

namespace bw {

// Build settings beside the service's base address (CMake cache variables
// BW_DOCUMENT_BASE_URL, BW_SERVICE_PHONE, BW_REPORT_SITE).
struct ShellSettings
{
    // The web host of the agreement pages, without a trailing "/".
    [[nodiscard]] static QString documentBaseUrl();
    [[nodiscard]] static QString documentUrl(const QString& path); // path starts with "/"
    [[nodiscard]] static QString servicePhone();
    [[nodiscard]] static QString reportSite();

    // Whether the in-app page may show url: an https page of the document
    // host, or a plain http one when the document host itself is a loopback
    // http address (a local run against the fake service).
    [[nodiscard]] static bool isInAppDocument(const QUrl& url);
};

} // namespace bw
