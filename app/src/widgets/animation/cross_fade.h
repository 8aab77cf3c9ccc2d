#pragma once
// A picture of how a widget looked, laid over it and faded out, so that a change made beneath
// it at once (a new theme) blends in instead of jumping.
#include "models/design_tokens.h"
#include "motion/animation.h"
#include "motion/curves.h"

#include <QPixmap>
#include <QWidget>

namespace novarel {

class CrossFade : public QWidget {
public:
    // Grabs `host` as it is now and starts fading that picture out over it; the fade removes
    // itself when it ends. A hidden host gets none (nothing to blend), and a fade still running
    // on the host gives way to the new one, which starts from what is on screen.
    static CrossFade *start(QWidget *host, tokens::Motion motion = tokens::motion::themeChange);

    // How much of the old picture still shows: 1 at the start, 0 at the end.
    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CrossFade(QWidget *host, QPixmap picture, tokens::Motion motion);

    QPixmap picture_;
    Curve curve_;
    Animation animation_;
};

} // namespace novarel
