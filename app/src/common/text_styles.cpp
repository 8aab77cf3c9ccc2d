/*
 * Derives bold and monospace variants from a copy of the given font.
 */
#include "common/text_styles.h"

#include <QString>
#include <QStringList>

namespace novarel {

QFont toBold(const QFont &style) {
    QFont font = style;
    font.setWeight(QFont::Bold);
    return font;
}

QFont toJetBrainsMono(const QFont &style) {
    QFont font = style;
    font.setFamilies({QString(jetBrainsMonoFamily)});
    // The present strategy is passed back in, because setStyleHint would otherwise reset it to its
    // default.
    font.setStyleHint(QFont::Monospace, font.styleStrategy());
    font.setFixedPitch(true);
    return font;
}

} // namespace novarel
