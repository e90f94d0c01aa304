// The three agreement pages the consent dialog and the sign-in page link to;
// plain HTML, no sign-in.
#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

// The charset stands in both the content type and the markup, so that the Chinese text is decoded
// as UTF-8. Title and text are inserted unescaped and must already be valid HTML.
FakeReply page(const std::string& title, const std::string& text)
{
    FakeReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.raw = "<!doctype html><html lang=\"zh\"><head><meta charset=\"utf-8\"><title>" + title
        + "</title></head><body style=\"font-family: sans-serif; margin: 24px; line-height: 1.6\"><h1>" + title
        + "</h1><p>" + text + "</p></body></html>";
    return reply;
}

} // namespace

// The handlers ignore both state and request, so a page's content does not depend on the caller or
// on earlier calls.
void registerDocumentRoutes(FakeRouter& router)
{
    router.add("GET", "/agreement.html", FakeAuth::none, [](FakeServiceState&, const FakeRequest&) {
        return page("用户协议", "本页是测试服务提供的用户协议样本。");
    });
    router.add("GET", "/privacy.html", FakeAuth::none, [](FakeServiceState&, const FakeRequest&) {
        return page("隐私政策", "本页是测试服务提供的隐私政策样本。");
    });
    router.add("GET", "/children_privacy.html", FakeAuth::none, [](FakeServiceState&, const FakeRequest&) {
        return page("儿童隐私保护声明", "本页是测试服务提供的儿童隐私保护声明样本。");
    });
}

} // namespace bw::test
