/*
 * Checks the host's plain helper functions with fixed inputs: scaling the window rectangle,
 * turning UTF-16 arguments into UTF-8, building the project's paths and ordering the plug-ins.
 * They take values and return values, so no window, engine or event loop is needed. Most tests
 * walk a table of cases and name the current one through SCOPED_TRACE.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/common/arguments.h"
#include "host/common/engine_project.h"
#include "host/common/host_constants.h"
#include "host/common/native_plugins.h"
#include "host/common/window_geometry.h"

using namespace bw::host;

TEST(WindowGeometry, ScalesOriginAndSizeByDpiAndTruncates)
{
    struct Case
    {
        double dpi;
        WindowRect expected;
    };
    // The factor is dpi / 96, applied to each field by itself. At 120 it is 1.25: 10 becomes 12.5
    // and is cut to 12, 1280 becomes 1600. Rounding to nearest would give 13 there and 18 at 168.
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}}, {168, {17, 17, 2240, 1260}}, // 17.5 truncates toward zero
        {110, {11, 11, 1466, 825}},                               // 1466.66 and 825.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(scaleForDpi(logicalWindowRect, c.dpi), c.expected);
    }
}

TEST(Arguments, SkipsTheProgramNameAndKeepsCountAndOrder)
{
    using Args = std::vector<std::u16string>;
    // Built unit by unit because a string literal can't spell a lone surrogate. The closing 0 is
    // needed, as the strings are made from a bare pointer.
    const char16_t lonelyHigh[] = {u'a', char16_t(0xD800), u'b', 0};
    const char16_t lonelyLow[] = {char16_t(0xDC00), 0};
    const char16_t pair[] = {char16_t(0xD83D), char16_t(0xDE00), 0}; // U+1F600

    struct Case
    {
        const char* name;
        std::optional<Args> input;
        std::vector<std::string> expected;
    };
    // An argument that can't be converted becomes an empty string and is not dropped, so the later
    // ones keep their places: "x", the lone surrogate, "y" gives "x", "", "y". A missing or empty
    // list has no program name to skip and gives no arguments.
    const Case cases[] = {
        {"parser failed", std::nullopt, {}},
        {"empty list", Args{}, {}},
        {"program only", Args{u"Tovana.exe"}, {}},
        {"plain", Args{u"prog", u"a", u"b c", u""}, {"a", "b c", ""}},
        {"chinese", Args{u"prog", u"笔记"}, {"\xE7\xAC\x94\xE8\xAE\xB0"}},
        {"surrogate pair", Args{u"prog", pair}, {"\xF0\x9F\x98\x80"}},
        {"unpaired high", Args{u"prog", u"x", lonelyHigh, u"y"}, {"x", "", "y"}},
        {"unpaired low", Args{u"prog", lonelyLow}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collectArguments(c.input), c.expected);
    }
    EXPECT_EQ(utf16ToUtf8Strict(static_cast<const char16_t*>(nullptr)), "");
}

TEST(EngineProject, PathsLieUnderTheExecutablesDataFolder)
{
    // The separator is passed in, so the paths of both platforms can be checked on either one.
    const EngineProject linux = buildEngineProject(u"/opt/brindlewick", u'/');
    EXPECT_EQ(linux.assetsPath, u"/opt/brindlewick/data/engine_assets");
    EXPECT_EQ(linux.icuDataPath, u"/opt/brindlewick/data/icudtl.dat");
    EXPECT_EQ(linux.aotLibraryPath, u"/opt/brindlewick/data/app.so");
    EXPECT_TRUE(linux.entryPoint.empty());
    EXPECT_TRUE(linux.entryPointArguments.empty());
    EXPECT_EQ(linux.engineOptionA, 0);
    EXPECT_EQ(linux.engineOptionB, 0);

    // This folder already ends in a separator, and the result must not have it twice.
    const EngineProject windows = buildEngineProject(u"C:\\Program Files\\Tovana\\", u'\\');
    EXPECT_EQ(windows.aotLibraryPath, u"C:\\Program Files\\Tovana\\data\\app.so");
    EXPECT_EQ(windows.icuDataPath, u"C:\\Program Files\\Tovana\\data\\icudtl.dat");

    // An empty folder gives a relative path. A leading separator would make it point at the root
    // of the drive.
    EXPECT_EQ(buildEngineProject(u"", u'\\').aotLibraryPath, u"data\\app.so");
}

TEST(NativePlugins, RegisteredInTheFixedOrderUnderDistinctNames)
{
    // The order is part of what is checked, so a plug-in that is added or moved has to be changed
    // here too.
    const std::vector<NativePlugin> expected = {NativePlugin::connectivity, NativePlugin::fileSelector,
                                                NativePlugin::screen,       NativePlugin::urlLauncher,
                                                NativePlugin::webView,      NativePlugin::windowManager};
    EXPECT_EQ(std::vector<NativePlugin>(nativePluginOrder.begin(), nativePluginOrder.end()), expected);
    // Starting j at i + 1 compares each pair once and never a name with itself.
    for (std::size_t i = 0; i < nativePluginOrder.size(); ++i)
        for (std::size_t j = i + 1; j < nativePluginOrder.size(); ++j)
            EXPECT_NE(registrarName(nativePluginOrder[i]), registrarName(nativePluginOrder[j]));
    EXPECT_EQ(viewControllerFailedMessage, "Failed to create view controller.");
    EXPECT_EQ(exitCodeWindowFailed, 1);
}
