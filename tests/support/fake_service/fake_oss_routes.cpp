// Image storage: upload, presigned addresses, and reading an image through
// a signed address (permanent addresses alone are refused, as in object storage).
#include <map>

#include "tests/support/fake_service/fake_routes.h"

namespace bw::test {

namespace {

struct StoredImage
{
    std::string contentType;
    std::string bytes;
};

struct OssData
{
    std::map<std::string, StoredImage> images;      // by file name
    std::map<std::string, std::int64_t> signatures; // signature -> expiry ms
    // 15 * 60 * 1000 is 900000 ms, or 15 minutes; presign adds it to the current time when it
    // signs.
    std::int64_t signedLifetimeMs = 15 * 60 * 1000;
};

// Uploads build permanent addresses with this prefix and presign strips it again to get the file
// name. The pattern of the read route spells the same path out, so the two must change together.
constexpr const char* imagePrefix = "/oss/images/";

FakeReply upload(FakeServiceState& state, const FakeRequest& request)
{
    const FakeFormPart* file = request.formPart("file");
    const FakeFormPart* type = request.formPart("type");
    if (!file || file->fileName.empty())
        return envelopeError(400, "缺少文件");
    if (!type || type->content != "image")
        return envelopeError(400, "不支持的文件类型");
    std::string extension;
    // Only the part from the last dot is kept, dot included: "a.b.png" gives ".png", and a name
    // without a dot gives no extension. The rest of the stored name is random, so it does not
    // depend on what the client called the file.
    if (const auto dot = file->fileName.rfind('.'); dot != std::string::npos)
        extension = file->fileName.substr(dot);
    const std::string name = state.randomHex(12) + extension;
    state.part<OssData>().images[name] = StoredImage{file->contentType, file->content};
    return envelopeOk(Json{{"url", state.baseUrl + imagePrefix + name}});
}

FakeReply presign(FakeServiceState& state, const FakeRequest& request)
{
    OssData& oss = state.part<OssData>();
    if (!request.body.is_object() || !request.body.contains("urls") || !request.body["urls"].is_array())
        return envelopeError(400, "参数错误");
    Json out = Json::object();
    const std::string prefix = state.baseUrl + imagePrefix;
    for (const Json& url : request.body["urls"]) {
        if (!url.is_string())
            continue;
        const std::string address = url.get<std::string>();
        // The prefix test must come first: substr throws when its start lies beyond the end, and a
        // matching prefix rules that out. An address that already carries a query names no stored
        // image and is skipped too.
        if (address.rfind(prefix, 0) != 0 || !oss.images.count(address.substr(prefix.size())))
            continue; // unknown addresses are left out of the answer
        const std::string signature = state.randomHex(16);
        const std::int64_t expires = state.nowMs() + oss.signedLifetimeMs;
        oss.signatures[signature] = expires;
        // The answer is keyed by the permanent address as it was sent, so the caller can look up
        // the signed one for each.
        out[address] = address + "?Expires=" + std::to_string(expires) + "&Signature=" + signature;
    }
    return envelopeOk(out);
}

FakeReply readImage(FakeServiceState& state, const FakeRequest& request)
{
    OssData& oss = state.part<OssData>();
    const auto image = oss.images.find(request.captures.at(0));
    const auto signature = request.queryValue("Signature");
    // A missing signature and an unknown one both end up as end(), so the test below refuses them
    // alike.
    const auto expiry = signature ? oss.signatures.find(*signature) : oss.signatures.end();
    if (image == oss.images.end())
        return httpError(404, "NoSuchKey");
    // The stored expiry decides, and the Expires value in the address is not read. A signature is
    // already refused in the millisecond it expires: one made at 1000 with the default lifetime
    // works up to 900999.
    if (expiry == oss.signatures.end() || expiry->second <= state.nowMs())
        return httpError(403, "AccessDenied");
    FakeReply r;
    r.raw = image->second.bytes;
    r.contentType = image->second.contentType.empty() ? "application/octet-stream" : image->second.contentType;
    return r;
}

} // namespace

void registerOssRoutes(FakeRouter& router)
{
    router.add("POST", "/api/oss/upload", FakeAuth::bearer, upload);
    router.add("POST", "/api/oss/presign", FakeAuth::bearer, presign);
    // No token is asked for here because the signature in the query takes its place. The single
    // group captures the file name, which readImage takes as captures.at(0).
    router.add("GET", "/oss/images/([^/?]+)", FakeAuth::none, readImage);
}

} // namespace bw::test
