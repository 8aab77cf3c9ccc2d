#pragma once
// Text the panel writes for people (plan descriptions, notice bodies, ticket messages) comes
// as HTML from a rich editor or as free text. Screens show it as plain text made here: never
// rendered as markup, but readable as the panel's author meant it.
#include <string>
#include <string_view>

namespace novarel {

// The plain text of a panel text: tags removed; the content of script and style elements
// dropped; block elements (p, div, li, headings, table rows...) and <br> end a line; HTML
// entities decoded (named ones such as &amp; &ndash; &nbsp;, and numeric ones; an unknown or
// malformed one stays as written). Text with markup has its source white space collapsed as
// a browser would; free text keeps its line breaks. Blank runs of lines shrink to one blank
// line, and the whole is trimmed. Linear in the input's length.
std::string panelTextToPlain(std::string_view text);

} // namespace novarel
