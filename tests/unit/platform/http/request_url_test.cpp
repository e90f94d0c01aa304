/*
 * Checks how a Request joins its base address, path and query items into one URL.
 */
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/http/http_types.h"
#include "tests/support/qt_printers.h"

namespace bw::platform::http {
namespace {

// A relative path only ever adds to the base address's path: whatever it
// starts with, it cannot name another host, port or user.
TEST(RequestUrl, ARelativePathNeverChangesTheHost)
{
    struct Case
    {
        const char* base;
        const char* path;
        const char* expected;
    };
    // Base and path meet in one slash, whether both bring it or neither does. That slash ends the
    // host, so "@evil.example/x" and ":8443/x" stay path text. A full https address given as the
    // path is taken whole in place of the base.
    const Case cases[] = {
        {"https://api.example.com", "/api/folders", "https://api.example.com/api/folders"},
        {"https://api.example.com/", "/api/folders", "https://api.example.com/api/folders"},
        {"https://api.example.com/v1", "/api/x?a=1&b=2", "https://api.example.com/v1/api/x?a=1&b=2"},
        {"https://api.example.com", "api/x", "https://api.example.com/api/x"},
        {"https://api.example.com", "@evil.example/x", "https://api.example.com/@evil.example/x"},
        {"https://api.example.com", ".evil.example/x", "https://api.example.com/.evil.example/x"},
        {"https://api.example.com", ":8443/x", "https://api.example.com/:8443/x"},
        {"https://api.example.com", "evil.example:80/x", "https://api.example.com/evil.example:80/x"},
        {"https://api.example.com", "//evil.example/x", "https://api.example.com//evil.example/x"},
        {"https://api.example.com", "\\\\evil.example/x", "https://api.example.com/%5C%5Cevil.example/x"},
        {"http://127.0.0.1:8080", "/api/a#frag", "http://127.0.0.1:8080/api/a%23frag"},
        {"https://api.example.com", "/api/tasks/a%2Fb", "https://api.example.com/api/tasks/a%2Fb"}, // kept encoded
        {"https://api.example.com", "https://oss.example.com/put?sig=1", "https://oss.example.com/put?sig=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Request r;
        r.baseUrl = QString::fromUtf8(c.base);
        r.path = QString::fromUtf8(c.path);
        const QUrl url = r.url();
        // The encoded form is compared so that escapes count: # must have become %23, and %2F must
        // not have turned into a slash.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
    }
}

TEST(RequestUrl, QueryItemsAreEncodedAndJoinAQueryInThePath)
{
    Request r;
    r.baseUrl = QStringLiteral("https://api.example.com");
    r.path = QStringLiteral("/api/x?a=1");
    // The value's own & and = become %26 and %3D, so they cannot begin another item. The path
    // already has a ?, so the item is joined with &.
    r.query = {{QStringLiteral("q"), QStringLiteral("a&b=c")}};
    EXPECT_EQ(r.url().toString(QUrl::FullyEncoded), QStringLiteral("https://api.example.com/api/x?a=1&q=a%26b%3Dc"));
}

} // namespace
} // namespace bw::platform::http
