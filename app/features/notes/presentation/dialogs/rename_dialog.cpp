#include "app/features/notes/presentation/dialogs/rename_dialog.h"

#include <map>
#include <memory>
#include <utility>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/features/notes/presentation/dialogs/dark_dialog_panel.h"
#include "app/components/review_buttons.h"
#include "app/components/typed_input.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int dialogWidth = 400;

// Names typed into dialogs a way out took away unanswered (the window or the
// session closing them), by dialog title and the text it opened with: the
// next such dialog of this run opens with the name as typed. UI thread only.
using TypedNames = std::map<std::pair<QString, QString>, QString>;
TypedNames& typedNames()
{
    static TypedNames names;
    return names;
}

class RenameDialogContent final : public DarkDialogPanel
{
public:
    // onConfirm gets the field's text; the dialog stays until it is answered.
    RenameDialogContent(const QString& title, const QString& confirmLabel, const QString& initialText,
                        std::function<void(RenameDialogContent*, const QString&)> onConfirm,
                        std::function<void(const QString&)> onGoneUnanswered)
        : m_onConfirm(std::move(onConfirm))
        , m_onGoneUnanswered(std::move(onGoneUnanswered))
    {
        setObjectName(u"renameDialog"_s);
        setFixedWidth(dialogWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 22, 24, 20);
        layout->setSpacing(16);
        auto* heading = new platform::PlainLabel(title, this);
        heading->setObjectName(u"renameTitle"_s);
        heading->setFont(appFont(17, 700));
        heading->setStyleSheet(u"color: white;"_s);
        layout->addWidget(heading);

        m_field = new QLineEdit(initialText, this);
        m_field->setObjectName(u"renameField"_s);
        m_field->setPlaceholderText(u"输入文件夹名称"_s);
        m_field->setFont(appFont(14));
        m_field->setMinimumHeight(40);
        m_field->setStyleSheet(u"QLineEdit { color: white; background: rgba(255,255,255,0.06);"
                               " border: 1px solid rgba(255,255,255,0.16); border-radius: 10px; padding: 0 12px;"
                               " selection-background-color: #3B82F6; }"
                               " QLineEdit:focus { border-color: #3B82F6; }"_s);
        connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
        // A changed name not confirmed yet: a window close asks before it goes.
        connect(m_field, &QLineEdit::textChanged, this,
                [this, initialText](const QString& text) { markTypedInput(this, text != initialText); });
        layout->addWidget(m_field);

        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(u"取消"_s, this);
        cancel->setObjectName(u"renameCancel"_s);
        cancel->setStyleSheet(
            u"QPushButton { color: #CBD5E1; background: transparent; border: 1px solid rgba(255,255,255,0.2);"
            " border-radius: 10px; padding: 8px 18px; font-size: 14px; }"
            " QPushButton:hover { background: rgba(255,255,255,0.08); }"_s);
        auto* accept = m_accept = new QPushButton(confirmLabel, this);
        accept->setObjectName(u"renameConfirm"_s);
        accept->setStyleSheet(u"QPushButton { color: white; background: #3B82F6; border: none; border-radius: 10px;"
                              " padding: 8px 18px; font-size: 14px; font-weight: 600; }"
                              " QPushButton:hover { background: #2563EB; }"_s);
        for (QPushButton* b : {cancel, accept}) {
            b->setCursor(Qt::PointingHandCursor);
            b->setFocusPolicy(Qt::NoFocus); // Enter belongs to the field
            row->addWidget(b);
        }
        connect(cancel, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, false); });
        connect(accept, &QPushButton::clicked, this, [this] { confirm(); });
        layout->addLayout(row);

        // The layer focuses its content; the field takes it at once.
        setFocusPolicy(Qt::StrongFocus);
        setFocusProxy(m_field);
        m_field->selectAll();
    }

    ~RenameDialogContent() override
    {
        if (m_onGoneUnanswered)
            m_onGoneUnanswered(m_field->text());
    }

    // While the caller writes, the text stands still and a second confirm is
    // ignored; a failed write gives the field back as it was.
    void setPending(bool pending)
    {
        m_pending = pending;
        m_field->setReadOnly(pending);
        m_accept->setEnabled(!pending);
        if (!pending)
            m_field->setFocus();
    }

private:
    void confirm()
    {
        if (!m_pending)
            m_onConfirm(this, m_field->text());
    }

    std::function<void(RenameDialogContent*, const QString&)> m_onConfirm;
    std::function<void(const QString&)> m_onGoneUnanswered;
    QLineEdit* m_field = nullptr;
    QPushButton* m_accept = nullptr;
    bool m_pending = false;
};

} // namespace

void RenameDialog::show(QWidget* anchor, const QString& title, const QString& confirmLabel, const QString& initialText,
                        std::function<void(std::optional<QString>)> done)
{
    ask(anchor, title, confirmLabel, initialText,
        [done = std::move(done)](std::optional<QString> text, const NameReply& reply) {
            reply(NameOutcome::close);
            if (done)
                done(std::move(text));
        });
}

void RenameDialog::ask(QWidget* anchor, const QString& title, const QString& confirmLabel, const QString& initialText,
                       NameAnswer answer)
{
    // Answered once: a dismissal after a confirm (the write still running)
    // tells the caller nothing more.
    auto answered = std::make_shared<bool>(false);
    auto onConfirm = [answer, answered](RenameDialogContent* content, const QString& text) {
        content->setPending(true);
        *answered = true;
        QPointer<RenameDialogContent> dialog(content);
        answer(text, [dialog](NameOutcome outcome) {
            if (!dialog)
                return;
            if (outcome == NameOutcome::close)
                platform::OverlayHost::answer(dialog, true);
            else
                dialog->setPending(false);
        });
    };
    // Answered or dismissed, the layer says so; a dialog that goes without
    // (its window or its session gone) keeps what was typed for the next one.
    auto finished = std::make_shared<bool>(false);
    const std::pair<QString, QString> key{title, initialText};
    QString shown = initialText;
    if (const auto it = typedNames().find(key); it != typedNames().end()) {
        shown = it->second;
        typedNames().erase(it);
    }
    auto goneUnanswered = [finished, key](const QString& text) {
        if (!*finished && text != key.second)
            typedNames()[key] = text;
    };
    platform::OverlayHost::of(anchor).showDialog(
        new RenameDialogContent(title, confirmLabel, shown, std::move(onConfirm), std::move(goneUnanswered)),
        [answer, answered, finished](std::optional<bool>) {
            *finished = true;
            if (!*answered && answer)
                answer(std::nullopt, [](NameOutcome) {});
        });
}

} // namespace bw
