#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QLayout;
class QPushButton;

namespace bw {

// The consent dialog of the first start: a summary of what is collected,
// the full explanation on request, and the agreement box that enables
// "同意并继续". Show it with showModal: neither Escape nor a click outside
// closes it; only its two buttons answer.
class PrivacyPolicyDialog final : public QWidget
{
    Q_OBJECT
public:
    PrivacyPolicyDialog(std::function<void()> onAgree, std::function<void()> onDisagree, QWidget* parent = nullptr);

    // Shows the dialog over from's window; done(true) for agreement,
    // done(false) for refusal.
    static void showModal(QWidget* from, std::function<void(bool agreed)> done);

    [[nodiscard]] bool isAgreed() const { return m_agreed; }
    [[nodiscard]] bool isExpanded() const { return m_expanded; }

    // Opens a document in the in-app page above the dialog; does not wait.
    void openInApp(const QString& title, const QString& url);

    [[nodiscard]] QSize sizeHint() const override;

private:
    void setExpanded(bool expanded);
    void setAgreed(bool agreed);

    std::function<void()> m_onAgree;
    std::function<void()> m_onDisagree;
    bool m_agreed = false;
    bool m_expanded = false;
    QWidget* m_body;
    QLayout* m_buttons;
    QWidget* m_details;
    QWidget* m_detailsWrap;
    QPushButton* m_toggle;
    QCheckBox* m_box;
    QPushButton* m_agree;
};

} // namespace bw
