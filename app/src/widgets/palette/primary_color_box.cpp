/*
 * Turns one seed colour into a whole colour scheme and scopes it to a widget subtree. The
 * constructor, setPrimaryColor() and the theme host's change signal all end in refresh(), which
 * asks previewScheme() for the scheme at the current brightness and registers it for the box. A
 * plugged-in source takes precedence over the built-in seed path.
 */
#include "models/design_tokens.h"
#include "widgets/palette/primary_color_box.h"

#include "widgets/style/view_context.h"

#include <QVBoxLayout>

namespace novarel {

namespace {

// The accent colour start-up assumes when the system reports none.
constexpr uint32_t kDefaultSystemColor = tokens::seedColor;

PreviewSchemeSource &source() {
    static PreviewSchemeSource s;
    return s;
}

} // namespace

// Existing boxes keep their scheme until their next refresh. An empty function restores the seed
// path.
void setPreviewSchemeSource(PreviewSchemeSource s) { source() = std::move(s); }

ColorScheme previewScheme(std::optional<QColor> primary, bool dark) {
    if (source()) return source()(primary, dark);
    const uint32_t seed = primary ? primary->rgba() : kDefaultSystemColor;
    return generateColorScheme(seed, dark, SchemeVariant::tonalSpot);
}

PrimaryColorBox::PrimaryColorBox(std::optional<QColor> primaryColor, QWidget *child, QWidget *parent)
    : QWidget(parent), primaryColor_(primaryColor) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    refresh();
    if (child) layout->addWidget(child);
    // A change of brightness (or of anything the scheme is derived from) rebuilds the theme.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &PrimaryColorBox::refresh);
}

void PrimaryColorBox::setPrimaryColor(std::optional<QColor> primaryColor) {
    if (primaryColor == primaryColor_) return;
    primaryColor_ = primaryColor;
    refresh();
}

void PrimaryColorBox::refresh() {
    scheme_ = previewScheme(primaryColor_, ThemeHost::current().scheme.dark);
    ThemeHost::setScopedScheme(this, scheme_);
    // The search covers all depths, so nested widgets repaint too.
    for (auto *w : findChildren<QWidget *>()) w->update();
}

} // namespace novarel
