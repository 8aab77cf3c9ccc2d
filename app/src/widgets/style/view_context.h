#pragma once
// The theme the components read, and the operations on a view context: a widget stands for
// the place in the view where it sits (its window, its page, its enclosing frame).
#include "common/color/color_scheme.h"
#include "models/app_bar_state.h"
#include "widgets/style/text_theme.h"

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace novarel {

class CommonScaffold;

struct Theme {
    ColorScheme scheme;
    TextStyles text;
    double textScale = 1.0;
};

// The app-wide theme, set by the theme host on every rebuild; a subtree may carry its own
// scheme (a box that previews another primary colour).
class ThemeHost : public QObject {
    Q_OBJECT
public:
    static ThemeHost &instance();
    static const Theme &current();
    // current().textScale, without making the default scheme.
    static double textScale();
    // Replaces the text scale and keeps the scheme, whichever it is.
    static void setTextScale(double textScale);
    // Replaces the app-wide scheme and text scale; components repaint on `changed`.
    static void set(const ColorScheme &scheme, double textScale);
    // The scheme of `subtree` and everything inside it; none restores the app-wide one.
    static void setScopedScheme(QWidget *subtree, std::optional<ColorScheme> scheme);

signals:
    void changed();

private:
    ThemeHost();
};

const ColorScheme &colorScheme(const QWidget *context);
const TextStyles &textTheme(const QWidget *context);
// One role of the context's scheme: `roleColor(this, &ColorScheme::primary)`.
QColor roleColor(const QWidget *context, uint32_t ColorScheme::*role);
// The colour role a widget fills itself with behind its children (a card's fill). Controls
// without a fill of their own read it to pick an ink that stands out on it; a widget that
// marks nothing is read as the page's surface.
void setSurfaceRole(QWidget *widget, uint32_t ColorScheme::*role);
// The role of the nearest marked widget at or above the context; the surface when none is.
uint32_t ColorScheme::*surfaceRoleUnder(const QWidget *context);
// The colour role that icons without a colour of their own take inside a widget: a tile or
// card marks the content colour of its fill, so that an icon on a chosen tile reads as its
// texts do (the page's text colour can be as light as a pale chosen fill). None unmarks.
void setIconRole(QWidget *widget, uint32_t ColorScheme::*role);
// The role of the nearest widget at or above the context that marks one; none when none does.
uint32_t ColorScheme::*iconRoleUnder(const QWidget *context);
QSize appSize(const QWidget *context);
int viewWidth(const QWidget *context);
// The nearest enclosing page frame, or none.
CommonScaffold *commonScaffoldState(const QWidget *context);

// Where transient messages go: the status manager implements this on a widget near the
// root of the view.
class MessageQueueTarget {
public:
    virtual ~MessageQueueTarget() = default;
    virtual void message(const QString &text, std::optional<MessageActionState> action) = 0;
};
void registerMessageQueueTarget(QWidget *widget, MessageQueueTarget *target);

// Queues a transient message at the nearest status manager; nothing when there is none.
void showNotifier(const QWidget *context, const QString &text,
                  std::optional<MessageActionState> actionState = std::nullopt);
// How a message bar looks: the inverse surface, or the scheme's error colours for a failure.
enum class SnackBarTone { normal, error };
// A floating message bar at the bottom of the nearest page for 1500 ms (or the given time):
// full width less 16 on each side below 600, a bar 300 wide at the bottom left from 600 on.
// A screen reader hears it as an alert. The bar carries its time as the property "shownMs".
void showSnackBar(const QWidget *context, const QString &text, SnackBarTone tone = SnackBarTone::normal,
                  int shownMs = 1500);
// The snack bar's margins for a view width (left, top, right, bottom).
QMargins snackBarMargins(int viewWidth);

// Padding of a section header: left 16, top 24, right 8, bottom 8, each through mAp; fixed
// at the first use.
const QMarginsF &listHeaderPadding();
// Padding of the information header: 16 on every side through mAp; fixed at the first use.
const QMarginsF &baseInfoEdgeInsets();

// The backdrop blur behind dialogs and sheets.
struct BlurFilter {
    double sigmaX = 5;
    double sigmaY = 5;
    bool mirroredEdges = true;
};
inline constexpr BlurFilter commonFilter{};

} // namespace novarel
