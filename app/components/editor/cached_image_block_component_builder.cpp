/*
 * Builds the widget for an image block of a rich text editor and ties it back to the document. The
 * returned builder checks the block, creates the picture view and gives it two ways back: a
 * finished resize writes the new width into the block, and a press moves the caret and the focus.
 * Both look the block up again through the editor when they run, and weak pointers stand for the
 * editor and the view.
 */
#include "app/components/editor/cached_image_block_component_builder.h"

#include <QPointer>
#include <QTextBlock>

#include "app/components/editor/cached_resizable_image.h"

namespace bw {

bool CachedImageBlockComponentBuilder::validate(const Block& block)
{
    return block.type == BlockType::image && block.plainText().isEmpty() && block.children.empty();
}

BlockComponentBuilder CachedImageBlockComponentBuilder::builder(RichTextEditor& editor)
{
    QPointer<RichTextEditor> guard(&editor);
    return [guard](const BlockComponentContext& context, QWidget* parent) -> QWidget* {
        const Block& block = context.attributes;
        if (!validate(block) || !guard)
            return nullptr;
        // Without a width of its own the picture is as wide as the window allows.
        const double width = block.width.value_or(parent->window()->width());
        auto* view = new CachedResizableImage(block.url, width, block.height, block.align, context.editable, {},
                                              parent);
        const QPointer<CachedResizableImage> self(view);
        // Asked when an event arrives, not when the view is built, because paragraphs inserted or
        // removed above the picture change its block number. It gives -1 once the editor or the
        // view is gone.
        const auto blockNumber = [guard, self]() -> int { return guard && self ? guard->blockNumberOf(self) : -1; };
        view->setOnResize([guard, blockNumber](double finalWidth) {
            if (!guard)
                return;
            guard->state().updateAttributes(blockNumber(), [finalWidth](Block& image) { image.width = finalWidth; });
        });
        // With the view as context, the connection ends together with the view.
        QObject::connect(view, &CachedResizableImage::pressed, view, [guard, blockNumber] {
            const int number = blockNumber();
            if (!guard || number < 0)
                return;
            // A press anywhere on the picture puts the caret after it.
            const int start = guard->document()->findBlockByNumber(number).position();
            guard->state().setSelection(EditorSelection::caret(start + 1));
            guard->setFocus(Qt::MouseFocusReason);
        });
        return view;
    };
}

} // namespace bw
