#include "platform/markdown/formula_extension.h"

#include <cstdint>
#include <string>

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/node.h>

namespace bw::platform::markdown::detail {

namespace {

// A single "$" that touches no other "$", at least one character, up to the
// nearest such "$"; line feeds inside the paragraph are allowed.
cmark_node* matchFormula(cmark_syntax_extension* extension, cmark_parser*, cmark_node* parent, unsigned char character,
                         cmark_inline_parser* inlineParser)
{
    if (character != '$')
        return nullptr;
    const cmark_chunk* chunk = cmark_inline_parser_get_chunk(inlineParser);
    const int open = cmark_inline_parser_get_offset(inlineParser);
    const unsigned char* data = chunk->data;
    const int length = chunk->len;
    if (open > 0 && data[open - 1] == '$')
        return nullptr;
    if (open + 1 < length && data[open + 1] == '$')
        return nullptr;
    int close = -1;
    for (int q = open + 2; q < length; ++q) {
        if (data[q] == '$' && data[q - 1] != '$' && (q + 1 >= length || data[q + 1] != '$')) {
            close = q;
            break;
        }
    }
    if (close < 0)
        return nullptr;
    // A code node marked as ours: table cells accept only the standard inline
    // kinds, and the autolinker rewrites text nodes but leaves code alone.
    // In the tree's own memory, which goes with the tree.
    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CODE, cmark_node_mem(parent));
    if (!node)
        return nullptr;
    cmark_node_set_syntax_extension(node, extension);
    const std::string source(reinterpret_cast<const char*>(data + open + 1), static_cast<size_t>(close - open - 1));
    cmark_node_set_literal(node, source.c_str());
    cmark_inline_parser_set_offset(inlineParser, close + 1);
    return node;
}

const char* formulaTypeString(cmark_syntax_extension*, cmark_node*)
{
    return "formula";
}

cmark_syntax_extension* createFormulaExtension()
{
    cmark_syntax_extension* extension = cmark_syntax_extension_new("brindlewick_formula");
    cmark_syntax_extension_set_match_inline_func(extension, matchFormula);
    cmark_syntax_extension_set_get_type_string_func(extension, formulaTypeString);
    cmark_llist* specials = nullptr;
    specials = cmark_llist_append(cmark_get_default_mem_allocator(), specials,
                                  reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
    cmark_syntax_extension_set_special_inline_chars(extension, specials);
    return extension;
}

} // namespace

cmark_syntax_extension* formulaExtension()
{
    // Lives for the process; the parser never takes ownership of it.
    static cmark_syntax_extension* const s_extension = createFormulaExtension();
    return s_extension;
}

bool isFormula(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_CODE && cmark_node_get_syntax_extension(node) == formulaExtension();
}

} // namespace bw::platform::markdown::detail
