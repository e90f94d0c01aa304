#pragma once

#include <functional>
#include <optional>

#include <QWidget>

namespace bw {

// The row of grade buttons under the review modal: four for an FSRS-7 task,
// six for any other. A click on an enabled button reports its grade value.
class GradeBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int buttonHeight = 62;
    static constexpr int spacing = 8;

    GradeBar(bool enabled, std::optional<int> selectedGrade, std::function<void(int)> onGrade, bool isFsrs7,
             QWidget* parent = nullptr);

    // Rebuilds the buttons only when the set changes; hover states survive.
    void setState(bool enabled, std::optional<int> selectedGrade, bool isFsrs7);

    [[nodiscard]] bool isEnabledForGrading() const { return m_enabled; }
    [[nodiscard]] bool isFsrs7() const { return m_isFsrs7; }

private:
    void rebuild();

    bool m_enabled;
    std::optional<int> m_selectedGrade;
    std::function<void(int)> m_onGrade;
    bool m_isFsrs7;
    bool m_built = false;
};

} // namespace bw
