#pragma once

// The image block of every card editor: a CachedResizableImage inside the
// block, editable when the editor is; a finished resize writes the block's
// width in one transaction.
//
//   editor->registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(*editor));

#include "app/shared/editor/rich_text_editor.h"

namespace bw {

class CachedImageBlockComponentBuilder
{
public:
    CachedImageBlockComponentBuilder() = delete;

    // A block is valid for it when it has no text and no nested blocks.
    [[nodiscard]] static bool validate(const Block& block);
    [[nodiscard]] static BlockComponentBuilder builder(RichTextEditor& editor);
};

} // namespace bw
