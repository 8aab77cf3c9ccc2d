#pragma once
// Shows a child in the colour scheme generated from a primary colour, at the brightness of
// the current theme; used to preview colours before they are chosen.
#include "common/color/color_scheme.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace novarel {

// The scheme of a primary colour (none: the system colour) at a brightness, with the saved
// scheme settings ignored. The app plugs in its derived scheme cell; until then (and in
// tests) the seed is the colour, else the default system colour, in the tonal-spot variant.
using PreviewSchemeSource = std::function<ColorScheme(std::optional<QColor> primary, bool dark)>;
void setPreviewSchemeSource(PreviewSchemeSource source);
ColorScheme previewScheme(std::optional<QColor> primary, bool dark);

class PrimaryColorBox : public QWidget {
    Q_OBJECT
public:
    PrimaryColorBox(std::optional<QColor> primaryColor, QWidget *child, QWidget *parent = nullptr);
    std::optional<QColor> primaryColor() const { return primaryColor_; }
    void setPrimaryColor(std::optional<QColor> primaryColor);
    // The scheme the child is shown in.
    const ColorScheme &scheme() const { return scheme_; }

private:
    void refresh();
    std::optional<QColor> primaryColor_;
    ColorScheme scheme_;
};

} // namespace novarel
