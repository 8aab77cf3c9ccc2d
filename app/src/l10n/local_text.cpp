#include "l10n/local_text.h"

#include "l10n/app_localizations.h"

namespace novarel {

// Read through a fresh lookup, which answers in English before the first language load
// rather than throwing.
LocalText::LocalText(CatalogueText text) {
    if (text) read_ = [text] { return (AppLocalizations().*text)(); };
}

LocalText LocalText::fixed(QString text) {
    LocalText local;
    local.read_ = [text = std::move(text)] { return text; };
    return local;
}

} // namespace novarel
