/*
 * Runs the object storage and user services against the fixture's fake server, and the local user
 * row against the database. The service tests sign in first, then check both the data that comes
 * back and the error a caller sees. The database test needs no HTTP call: it saves a user, ages
 * the row and saves it again, then ties the current user to a stored setting.
 */
#include <QFile>

#include "app/core/network/oss/oss_api_service.h"
#include "app/features/profile/data/user_service.h"
#include "platform/json/json.h"
#include "tests/support/network/service_client_fixture.h"

namespace bw {
namespace {

using platform::http::Json;
using test::outcomeOf;

class ServiceCalls : public test::ServiceClientTest
{ };

TEST_F(ServiceCalls, AnImageUploadedIsSignedAndReadableThroughItsSignedAddress)
{
    signIn();
    // The inner block closes the file, so its bytes are flushed to disk before the upload reads
    // it.
    const QString source = documentsFile(QStringLiteral("photo.png"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first byte, 0x89, is not valid UTF-8 by itself, so a text conversion on the way up
        // or down would change the content compared below.
        f.write("\x89PNG-bytes");
    }
    OssApiService api(m_client, base());
    const Json data = api.uploadFile(QStringLiteral("photo.png"), source);
    const QString permanent = QString::fromStdString(data["url"].get<std::string>());
    ASSERT_TRUE(permanent.startsWith(base() + QStringLiteral("/oss/images/")));

    const QString unknown = base() + QStringLiteral("/oss/images/none.png");
    const auto signedUrls = api.presignUrls({permanent, unknown});
    ASSERT_EQ(signedUrls.count(permanent), 1u);
    // An address the server cannot sign is left out of the map; it does not fail the whole call.
    EXPECT_EQ(signedUrls.count(unknown), 0u);
    const QString target = documentsFile(QStringLiteral("copy.png"));
    m_client->download(signedUrls.at(permanent), target);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("\x89PNG-bytes"));
    EXPECT_EQ(
        outcomeOf([&] { (void)api.uploadFile(QStringLiteral("gone.png"), documentsFile(QStringLiteral("gone.png"))); }),
        QStringLiteral("unknown 文件不存在"));
}

TEST_F(ServiceCalls, UserInfoComesUnwrappedAndOtherStatusesFail)
{
    signIn();
    UserService service(m_client, base());
    const Json info = service.getUserInfo(QStringLiteral("u1"));
    EXPECT_EQ(info["id"], "u1");
    EXPECT_EQ(info["phone"], "13800000000");

    // The envelope reports success and only the HTTP status, 201, differs, so the failure below
    // can come from nothing but the status.
    m_fake.addRoute("GET", "/api/users/created", test::FakeAuth::none, [](auto&, const auto&) {
        test::FakeReply r = test::envelopeOk(Json{{"id", "x"}});
        r.status = 201;
        return r;
    });
    try {
        (void)service.getUserInfo(QStringLiteral("created"));
        // Reached only when no exception was thrown.
        ADD_FAILURE();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("请求失败: 201"));
    }
}

TEST(User, FromJsonReadsServiceObjects)
{
    // A numeric id becomes the text "42"; absent required texts become empty, absent optional ones
    // stay unset.
    const User fromNumber = User::fromJson(Json{{"id", 42}});
    EXPECT_EQ(fromNumber, (User{QStringLiteral("42"), QString(), QString(), std::nullopt, std::nullopt, std::nullopt}));
    const User full = User::fromJson(
        Json::parse(R"({"id":"u1","username":"n","phone":"1","nickname":"k","avatar":null,"email":"e"})"));
    EXPECT_EQ(full,
              (User{QStringLiteral("u1"), QStringLiteral("n"), QStringLiteral("1"), QStringLiteral("k"), std::nullopt,
                    QStringLiteral("e")}));
    // Pins the key order too, and that an unset avatar is written as null.
    EXPECT_EQ(full.toJson().dump(),
              R"({"id":"u1","username":"n","phone":"1","nickname":"k","avatar":null,"email":"e"})");
    EXPECT_THROW((void)User::fromJson(Json{{"id", "u1"}, {"username", 5}}), platform::JsonReadError);
}

TEST_F(ServiceCalls, SaveUserReplacesTheRowAndCurrentUserFollowsTheSetting)
{
    const User user{QStringLiteral("u9"), QStringLiteral("a"), QStringLiteral(""), {}, {}, {}};
    ASSERT_TRUE(UserDao::saveUser(user));
    // Ages the row to 1, so a second save that kept the old row would fail the check for a later
    // time.
    DatabaseService::update(QStringLiteral("users"), Json{{"create_time", 1}}, QStringLiteral("id = ?"), {"u9"});
    ASSERT_TRUE(UserDao::saveUser(user));
    const auto rows = DatabaseService::query(QStringLiteral("users"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0]["create_time"].get<std::int64_t>(), 1);

    // A saved row is not enough: without the user_id setting there is no current user.
    EXPECT_EQ(UserDao::getCurrentUser(), std::nullopt);
    StorageService().put(QStringLiteral("user_id"), "u9");
    EXPECT_EQ(UserDao::getCurrentUser(), std::optional<User>(user));
    EXPECT_TRUE(UserDao::clearAllUsers());
    EXPECT_EQ(UserDao::getCurrentUser(), std::nullopt);
}

} // namespace
} // namespace bw
