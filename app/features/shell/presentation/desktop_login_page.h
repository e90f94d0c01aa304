/*
 * Declares a form widget that keeps its state in plain members beside the child widgets that
 * display it. login() and sendCode() return nothing, so a caller learns the outcome from the const
 * getters: the progress flags, the countdown and the two optional errors. An error that is
 * std::nullopt means there is none, which differs from an empty text. The child widgets are raw
 * pointers without an initial value, so the constructor has to set them before any method reads
 * one.
 */
#pragma once

#include <optional>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Only pointers to these types are held here, so forward declarations are enough; code that calls
// into them needs their full headers.
class QLabel;
class QLineEdit;
class QPushButton;

namespace bw {

class DesktopSpaceBackground;
class Spinner;

// The phone sign-in page ("/login"): a mainland mobile number and a
// six-digit SMS code, the agreement box, and the login button. A number
// without an account gets one on its first sign-in; success goes to "/home".
class DesktopLoginPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int guardMs = 400;
    static constexpr int countdownSeconds = 60;
    static constexpr int leaveAfterSuccessMs = 600;
    static constexpr int shakeMs = 420;

    explicit DesktopLoginPage(QWidget* parent = nullptr);

    // Eleven digits, the first 1 and the second 3 to 9, after trimming.
    [[nodiscard]] static bool isValidPhone(const QString& text);
    // The form's sideways offset at shake progress v (0..1), in px.
    [[nodiscard]] static double shakeOffset(double v);

    void login();
    void sendCode();

    [[nodiscard]] int countdown() const { return m_countdown; }
    [[nodiscard]] bool isSending() const { return m_isSending; }
    [[nodiscard]] bool isLoggingIn() const { return m_isLoggingIn; }
    [[nodiscard]] bool loginSucceeded() const { return m_loginSucceeded; }
    [[nodiscard]] bool isAgreementHighlighted() const { return m_agreementHighlighted; }
    [[nodiscard]] std::optional<QString> phoneError() const { return m_phoneError; }
    [[nodiscard]] std::optional<QString> codeError() const { return m_codeError; }
    [[nodiscard]] bool isShaking() const { return m_shake.state() == QAbstractAnimation::Running || m_shakeCount > 0; }
    [[nodiscard]] int shakeCount() const { return m_shakeCount; }

protected:
    // Qt calls this only for objects on which installEventFilter() was called with this page;
    // returning true keeps the event from its target.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refusePhone();
    void startCountdown();
    void scheduleTick(int generation);
    void tick();
    void shake();
    void openUrl(const QString& path);
    void onEnterShortcut();
    void onPhoneChanged();
    void onCodeChanged();
    void setAgreed(bool agreed);
    void refresh();
    void placeForm();

    DesktopSpaceBackground* m_sky;
    QWidget* m_card;
    QWidget* m_formHost;
    QWidget* m_form;
    QLineEdit* m_phone;
    QLineEdit* m_code;
    QWidget* m_phoneBox;
    QWidget* m_codeBox;
    QLabel* m_phoneErrorLabel;
    QLabel* m_codeErrorLabel;
    QPushButton* m_sendButton;
    QPushButton* m_loginButton;
    Spinner* m_sendSpinner;
    Spinner* m_loginSpinner;
    QPushButton* m_agreeBox;
    QLabel* m_agreeText;
    QLabel* m_helpLine;

    int m_countdown = 0;
    int m_countdownGeneration = 0;
    bool m_isSending = false;
    bool m_isLoggingIn = false;
    bool m_loginSucceeded = false;
    bool m_agreed = false;
    bool m_agreementHighlighted = false;
    bool m_showHelp = false;
    std::optional<QString> m_phoneError;
    std::optional<QString> m_codeError;
    // Has no value until a press is recorded, so a first press cannot be mistaken for one that
    // follows a press at time 0.
    std::optional<qint64> m_lastLoginPress;
    // Both animations are value members, so they are destroyed before the QWidget base deletes the
    // child widgets.
    QVariantAnimation m_shake;
    QVariantAnimation m_entrance;
    int m_shakeCount = 0;
};

} // namespace bw
