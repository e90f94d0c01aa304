/*
 * Checks the JSON text layer in both directions and the field readers built on it. Writer and
 * parser are run beside the JSON library on the same input, so the library supplies the expected
 * result; rules of the project's own, such as the depth limit, have theirs written out. The read
 * tests parse a small object, take a field from it and check whether a reader gives a value, gives
 * none or throws JsonReadError.
 */
#include "platform/json/json.h"
#include "platform/json/json_list.h"
#include "platform/json/json_text_reader.h"
#include "platform/json/json_text_writer.h"

#include <cmath>

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::platform::Json;
namespace pj = bw::platform;

namespace {

// Uses the library's own parser, which throws on bad text, so the input of the other tests does
// not depend on pj::parseJson.
Json parsed(const char* text)
{
    return Json::parse(text);
}

// Equal and of the same kinds all through: 5 kept unsigned is not 5 kept signed.
bool sameValue(const Json& a, const Json& b)
{
    // The library's == treats numbers of different kinds as equal, so the types are compared
    // first. Equal sizes let the loops below walk both values in step.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        // Both maps are walked in stored order, so the same fields in another order count as
        // different.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameValue(*x, *y))
                return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i]))
                return false;
        return true;
    }
    // 0.0 == -0.0 holds, so the sign is compared on its own to catch a lost minus.
    if (a.is_number_float())
        return a == b && std::signbit(a.get<double>()) == std::signbit(b.get<double>());
    return a == b;
}

} // namespace

TEST(JsonText, DumpIsCompactOrderedAndKeepsIntegers)
{
    Json j = Json::object();
    j["value"] = 1;
    j["unit"] = "day";
    j["time"] = static_cast<std::int64_t>(1718000000123);
    j["r"] = 0.9;
    // Must come out as 1.0 and not 1, or it would be read back as an integer.
    j["whole"] = 1.0;
    j["name"] = pj::toUtf8(u"中文"_s);
    j["none"] = nullptr;
    EXPECT_EQ(pj::dumpJson(j),
              uR"({"value":1,"unit":"day","time":1718000000123,"r":0.9,"whole":1.0,"name":"中文","none":null})"_s);
    // JSON has no NaN, so it is written as null, like an absent integer.
    EXPECT_EQ(pj::dumpJson(pj::jsonDouble(std::numeric_limits<double>::quiet_NaN())), u"null"_s);
    EXPECT_EQ(pj::dumpJson(pj::jsonInt(std::nullopt)), u"null"_s);
}

TEST(JsonText, TheWriterWritesEachValueAsTheLibrarysDumpDoes)
{
    // The -1 asks for compact text, the false leaves characters beyond ASCII unescaped, and
    // replace puts U+FFFD for broken bytes where the default would throw.
    const auto libraryDump = [](const Json& value) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    pj::JsonTextWriter writer;
    // A long value first: a shorter one after it must not keep its tail.
    for (const char* text : {R"({"id":"a-long-identifier-of-a-row","ancestors":"[\"x\",\"y\"]","n":[1,2.5,-3]})",
                             R"({"id":"b"})", R"("中文\u0001\"")", "[]", "{}", "null", "0.1", "1e300", "-0.0",
                             "[true,false,null,{}]", R"({"a\tb\u001f":{"":[[],{"x":"\\\/\b\f\n\r\u007f"}]}})",
                             "-9223372036854775808", "18446744073709551615", R"("€ 𝄞 é")"}) {
        const Json value = parsed(text);
        EXPECT_EQ(writer.dump(value), libraryDump(value)) << text;
        EXPECT_EQ(pj::dumpJsonUtf8(value), libraryDump(value)) << text;
    }
    // Holds the characters 0 to 0x1f. They are appended one by one because a literal passed as
    // const char* would end at the NUL.
    std::string controls;
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    EXPECT_EQ(writer.dump(Json(controls)), libraryDump(Json(controls)));
    // Broken UTF-8 is replaced, not thrown, as the library does: a stray or
    // missing continuation, a start byte no text has, an overlong form, a
    // surrogate, a code point past the last, a sequence cut off at the end.
    for (const char* bytes : {"\xff\xfe ok", "a\x80 b", "\xc3", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80",
                              "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe4\xb8", "ok \xf0\x9f\x98"}) {
        const Json value = std::string(bytes);
        EXPECT_EQ(writer.dump(value), libraryDump(value)) << bytes;
        // The bytes also stand as a key with another field after it, so a sequence cut off at the
        // end of a string must not swallow what follows.
        const Json keyed = {{std::string(bytes), 1}, {"next", std::string(bytes)}};
        EXPECT_EQ(writer.dump(keyed), libraryDump(keyed)) << bytes;
    }
}

TEST(JsonText, ParseGivesNoneForBadOrTooDeepText)
{
    EXPECT_EQ(pj::parseJson(u"[1,2]"_s).value(), parsed("[1,2]"));
    EXPECT_EQ(pj::parseJson(u"5"_s).value(), Json(5)); // top-level scalars parse
    EXPECT_FALSE(pj::parseJson(u"{"_s));
    EXPECT_FALSE(pj::parseJson(u""_s));
    EXPECT_FALSE(pj::parseJson(std::string_view("\"\xff\""))); // invalid UTF-8
    // maxJsonDepth nested lists are the most that is accepted; one more is refused, as the next
    // two checks show.
    EXPECT_FALSE(pj::parseJson(std::string(pj::maxJsonDepth + 1, '[') + std::string(pj::maxJsonDepth + 1, ']')));
    EXPECT_TRUE(pj::parseJson(std::string(pj::maxJsonDepth, '[') + std::string(pj::maxJsonDepth, ']')));
    EXPECT_TRUE(pj::parseJson(u"[\"[[[[\"]"_s)); // brackets inside strings do not count
    std::string opened;                          // lists and maps count alike
    std::string closed;
    // Even steps open a map and odd ones a list, and each closer goes in front of the earlier ones
    // to mirror that. Three steps would give {"k":[{"k": and }]}.
    for (int i = 0; i < pj::maxJsonDepth; ++i) {
        opened += i % 2 ? "[" : "{\"k\":";
        closed.insert(0, i % 2 ? "]" : "}");
    }
    EXPECT_TRUE(pj::parseJson(opened + "1" + closed));
    // The list around the 1 is one level more than allowed.
    EXPECT_FALSE(pj::parseJson(opened + "[1]" + closed));
}

TEST(JsonText, ParseGivesWhatTheLibrarysParserGives)
{
    // Ends with a comma, so each text below goes on with further fields and closes the map itself.
    std::string manyKeys = "{";
    for (int i = 0; i < 100; ++i) // past the keys looked through one by one
        manyKeys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Gives k3 and k99 a second time. The map still has 100 fields: k3 stays fourth but holds the
    // new map, and k99 holds null.
    const std::string twinOfAnEarlyKey = manyKeys + R"("k3":{"again":[1]},"k99":null})";
    // Repeats the key just before it and then adds k100, giving 101 fields: a new key after a
    // repeated one must still get its own place.
    const std::string twinOfTheLastKey = manyKeys + R"("k99":"last","k100":0})";
    // Raw literals would keep \x7f as four characters, so in the first text that byte stands in an
    // ordinary literal between raw ones.
    const std::string cases[] = {
        R"({"id":"a","n":5,"neg":-5,"z":0,"negz":-0,"f":0.9,"e":1e5,"E":-2.5E-3,"nf":-0.0,"t":true,"fa":false,)"
        R"("nu":null,"list":[1,[],{},[[]]],"s":"中文 \" \\ \/ \b\f\n\r\t","":"𝄞 é )"
        "\x7f"
        R"("})",
        " \t\n{ \"a\" : [ 1 , 2 ] }\r\n",
        // Maps in maps beside each other: each keeps its own fields.
        R"({"a":{"b":{"c":1,"d":[{"x":0},{}]},"e":{}},"f":{"g":{"h":null}},"i":[{"j":2}],"k":3})",
        "18446744073709551615",
        "-9223372036854775808",
        "18446744073709551616", // past every integer: a double
        "-9223372036854775809",
        "1e-400",
        "1e400", // refused
        R"("\u00e9\ud83d\ude00")",
        R"("\ud800")",
        R"("\u0000 \u00C9 \u4e2D \uDBFF\uDFFF")",
        R"("\udc00")", // a low surrogate alone
        R"("\ud800\u0041")",
        R"("\ud800\n")",
        R"("\u12")",
        R"("\u12g4")",
        "-1e-400",
        "2.2250738585072011e-308",
        "4.9e-324",
        // A key given twice: its first place, its last value.
        R"({"a":1,"a":2})",
        R"({"a":{"x":1},"b":0,"a":[2]})",
        twinOfAnEarlyKey,
        twinOfTheLastKey,
        "\xEF\xBB\xBF{}", // a byte order mark
        "\xEF\xBB{}",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "[1,]",
        R"({"a":1,})",
        "[1 2]",
        R"({"a" 1})",
        R"({1:2})",
        "tru",
        "nulls",
        "[1] x",
        "",
        " ",
        "\"abc",
        "\"a\x01\"",
        "\"\xff\"",
        "\"\xed\xa0\x80\"",
        R"("\x")",
        "[\"\\",
    };
    for (const std::string& text : cases) {
        // The false turns exceptions off, so a refused text comes back as a discarded value.
        const Json library = Json::parse(text, nullptr, false);
        const std::optional<Json> ours = pj::parseJson(text);
        // Both parsers must accept the text or both refuse it. The loop stops on a difference,
        // before a discarded value could be compared.
        ASSERT_EQ(ours.has_value(), !library.is_discarded()) << text;
        if (ours) {
            EXPECT_TRUE(sameValue(*ours, library)) << text;
        }
    }
}

TEST(JsonRead, FirstPresentSkipsMissingAndNullKeys)
{
    const Json m = parsed(R"({"a":null,"b":2,"c":3})");
    // The key a exists but is null, so the search goes on to b. In the next check c wins because
    // it is asked for before b, whatever the order in the map.
    EXPECT_EQ(pj::firstPresent(m, {"a", "b", "c"}).key, "b");
    EXPECT_EQ(pj::firstPresent(m, {"x", "c", "b"}).key, "c");
    EXPECT_FALSE(pj::firstPresent(m, {"a", "x"}).isPresent());
    // A list has no keys and counts as having none of them, without an error.
    EXPECT_FALSE(pj::firstPresent(parsed("[1]"), {"a"}).isPresent());
}

TEST(JsonRead, ValueKindsTable)
{
    // none in an expected column: that read fails.
    struct Case
    {
        const char* value;
        const char* text;
        std::optional<qint64> integer;
        std::optional<double> number;
        std::optional<qint64> truncated;
    };
    // 1.0 is no integer for readInteger, but readTruncated gives 1, and it cuts -2.7 toward zero
    // to -2. 18446744073709551615 and 1e300 do not fit into qint64, so they can be read as a
    // double alone.
    const Case cases[] = {
        {R"("abc")", "abc", {}, {}, {}},
        {"12", "12", 12, 12.0, 12},
        {"-3", "-3", -3, -3.0, -3},
        {"1.0", "1.0", {}, 1.0, 1},
        {"-2.7", "-2.7", {}, -2.7, -2},
        {"true", "true", {}, {}, {}},
        {R"([1,"x"])", R"([1,"x"])", {}, {}, {}},
        {R"({"k":1})", R"({"k":1})", {}, {}, {}},
        {"18446744073709551615", "18446744073709551615", {}, 18446744073709551615.0, {}},
        {"1e300", "1e+300", {}, 1e300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json m = Json::object({{"k", parsed(c.value)}});
        const pj::Field f = pj::field(m, "k");
        // Any kind of value has a text here: a string gives its content without quotes, the others
        // their JSON text.
        EXPECT_EQ(pj::readAnyText(f).value(), QString::fromUtf8(c.text));
        if (c.integer)
            EXPECT_EQ(pj::readInteger(f), c.integer);
        else
            EXPECT_THROW((void)pj::readInteger(f), pj::JsonReadError);
        if (c.number)
            EXPECT_EQ(pj::readNumber(f), c.number);
        else
            EXPECT_THROW((void)pj::readNumber(f), pj::JsonReadError);
        if (c.truncated)
            EXPECT_EQ(pj::readTruncated(f), c.truncated);
        else
            EXPECT_THROW((void)pj::readTruncated(f), pj::JsonReadError);
    }
    const Json empty = Json::object();
    // A missing or null key gives none, while a value of the wrong kind throws, as the number read
    // as text below does.
    EXPECT_FALSE(pj::readInteger(pj::field(empty, "k")));
    EXPECT_FALSE(pj::readText(pj::field(empty, "k")));
    EXPECT_FALSE(pj::readAnyText(pj::field(parsed(R"({"k":null})"), "k")));
    EXPECT_THROW((void)pj::readText(pj::field(parsed(R"({"k":1})"), "k")), pj::JsonReadError);
}

TEST(JsonRead, OneOrTrueComparesNumbersByValue)
{
    struct Case
    {
        const char* value;
        bool expected;
    };
    // The float 1.0 counts as one, but the strings "1" and "true" do not.
    const Case cases[] = {{"1", true},      {"1.0", true},     {"true", true},       {"0", false},   {"2", false},
                          {"false", false}, {R"("1")", false}, {R"("true")", false}, {"null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pj::isOneOrTrue(pj::field(Json::object({{"k", parsed(c.value)}}), "k")), c.expected);
    }
}

TEST(JsonRead, DateReaderTable)
{
    // Texts without a zone are read as local time, so the zone is fixed at UTC+8; tzset() makes
    // the C library take up the variable. It stays set for the rest of the process.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const qint64 localNoon = QDateTime(QDate(2024, 6, 10), QTime(12, 0)).toMSecsSinceEpoch();
    // Noon at UTC+8 is 04:00 UTC. If the zone did not take effect the test stops here and not in
    // the middle of the table.
    ASSERT_EQ(localNoon, 1717992000000); // 04:00 UTC
    struct Case
    {
        const char* value;
        std::optional<qint64> expected;
        bool fails;
    };
    // 06:30 at +0230 is 04:00 UTC, and .1239 is cut to 123 ms. The bare date means local midnight,
    // 12 hours before noon: 1717992000000 - 43200000 = 1717948800000. Impossible dates such as 30
    // February throw and do not roll over, and null gives none.
    const Case cases[] = {
        {"1718000000123", 1718000000123, false},
        {R"("2024-06-10T04:00:00Z")", 1717992000000, false},
        {R"("2024-06-10T04:00:00.1239Z")", 1717992000123, false},
        {R"("2024-06-10 12:00:00+08:00")", 1717992000000, false},
        {R"("2024-06-10T06:30:00+0230")", 1717992000000, false},
        {R"("2024-06-10T12:00:00")", 1717992000000, false}, // no zone: local time
        {R"("2024-06-10")", 1717948800000, false},          // local midnight
        {R"("20240610T040000Z")", 1717992000000, false},
        {R"("yesterday")", std::nullopt, true},
        {R"("2024-02-30")", std::nullopt, true},
        {R"("2024-06-10T25:00:00Z")", std::nullopt, true},
        {"1.5", std::nullopt, true},
        {"true", std::nullopt, true},
        {"null", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json m = Json::object({{"t", parsed(c.value)}});
        if (c.fails)
            EXPECT_THROW((void)pj::readDateTime(pj::field(m, "t")), pj::JsonReadError);
        else
            EXPECT_EQ(pj::readDateTime(pj::field(m, "t")), c.expected);
    }
}

TEST(JsonRead, ErrorNamesTheKey)
{
    // Caught by hand because the error's own contents are checked, which EXPECT_THROW does not
    // allow.
    try {
        (void)pj::readInteger(pj::field(parsed(R"({"level":"x"})"), "level"));
        FAIL() << "no error";
    } catch (const pj::JsonReadError& e) {
        EXPECT_EQ(e.key(), u"level"_s);
        // The message is a fixed text followed by the key, so it tells which field could not be
        // read.
        EXPECT_EQ(e.message(), u"数据格式错误：level"_s);
    }
}

TEST(JsonRead, ListSkipsUnreadableItems)
{
    // The text "x" makes readInteger throw, and the list reader answers by leaving that item out.
    // An item without n would not throw but count as 0.
    const auto readOne = [](const Json& j) { return pj::readInteger(pj::field(j, "n")).value_or(0); };
    const QList<qint64> read = pj::readListSkippingBad<qint64>(parsed(R"([{"n":1},{"n":"x"},{"n":3}])"), readOne);
    EXPECT_EQ(read, (QList<qint64>{1, 3}));
    // A map where a list is expected gives an empty list and no error.
    EXPECT_TRUE(pj::readListSkippingBad<qint64>(parsed(R"({"n":1})"), readOne).isEmpty());
}
