#pragma once

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"

namespace bw::test {

// A shown window for the notes dialogs, with animations at rest.
class DialogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::AnimationScale::setFactor(0);
        window.resize(1100, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    [[nodiscard]] platform::OverlayHost& host() { return platform::OverlayHost::of(&window); }
    // The content of the topmost layer, or null.
    [[nodiscard]] QWidget* content() { return host().topContent(); }
    // A click on the layer beside the content: the barrier of a dialog.
    void clickBarrier() { QTest::mouseClick(content()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5)); }

    QWidget window;
};

} // namespace bw::test
