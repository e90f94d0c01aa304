#pragma once

struct cmark_node;
struct cmark_syntax_extension;

namespace bw::platform::markdown::detail {

// The inline extension for "$…$" spans, created once for the process.
[[nodiscard]] cmark_syntax_extension* formulaExtension();
[[nodiscard]] bool isFormula(cmark_node* node);

} // namespace bw::platform::markdown::detail
