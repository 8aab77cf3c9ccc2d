/*
 * Keeps the app-wide theme in one lazily filled store, with two maps beside it that tie widgets to
 * their own scheme or message target. A lookup starts at the context widget and climbs its parents
 * until one matches, so the nearest enclosing widget wins; colours then fall back to the app-wide
 * scheme. The setters of the app-wide theme bring the store and the view environment up to date
 * before they emit `changed`, so a listener reads the new values. The snack bar takes its colours
 * and font from the same lookups.
 */
#include "models/design_tokens.h"
#include "widgets/style/view_context.h"

#include "router/overlay.h"
#include "motion/animation.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_env.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace novarel {

namespace {

// The scheme until the theme host sets one. It is made only when read first: the app sets
// its own before anything paints, and generating a scheme is a few milliseconds of start-up.
struct HostedTheme {
    Theme theme{ColorScheme{}, TextStyles::make(1.0), 1.0};
    bool schemeSet = false;
};

HostedTheme &hosted() {
    static HostedTheme h;
    return h;
}

Theme &theme() {
    auto &h = hosted();
    if (!h.schemeSet) {
        h.theme.scheme = generateColorScheme(tokens::seedColor, false, SchemeVariant::tonalSpot);
        h.schemeSet = true;
    }
    return h.theme;
}

// Keyed by address: an entry must go when its widget is destroyed, or a later widget at the same
// address would inherit the scheme.
std::map<const QWidget *, ColorScheme> &scopedSchemes() {
    static std::map<const QWidget *, ColorScheme> map;
    return map;
}

std::map<const QWidget *, MessageQueueTarget *> &messageTargets() {
    static std::map<const QWidget *, MessageQueueTarget *> map;
    return map;
}

constexpr const char *kSnackBarName = "snackBar";

// A message bar is an alert to assistive technology, so a screen reader announces it when
// it appears rather than only when someone goes looking for it.
QAccessibleInterface *snackBarAccessible(const QString &, QObject *object) {
    // The bar has no Q_OBJECT, so its meta-object is that of QWidget and the object name is what
    // tells it apart. Null leaves the object to the other factories.
    if (!object || !object->isWidgetType() || object->objectName() != QLatin1String(kSnackBarName)) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
}

// The floating message bar; paints itself and goes away on its own.
class SnackBar : public QWidget {
public:
    SnackBar(QWidget *host, const QString &text, SnackBarTone tone, int shownMs)
        : QWidget(host), text_(text), tone_(tone), fade_(std::chrono::milliseconds(150)) {
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(snackBarAccessible);
            return true;
        }();
        (void)factoryInstalled;
        // Set before `show()`: the accessible factory recognises the bar by this name, and
        // `showSnackBar` finds older bars by it.
        setObjectName(QLatin1String(kSnackBarName));
        setAccessibleName(text);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        fade_.onTick([this] { update(); });
        // Only the fade-out ends in deletion. It is deferred because this callback runs from
        // `fade_`, a member of the bar being deleted.
        fade_.onStatus([this](AnimationStatus s) {
            if (s == AnimationStatus::dismissed && leaving_) deleteLater();
        });
        host->installEventFilter(this);
        place();
        // Shown, an alert is announced with its text; nothing more is sent for it, so a
        // reader hears it once and no alert without text after it.
        show();
        raise();
        fade_.forward();
        setProperty("shownMs", shownMs);
        // Counted from construction, so the fade-in is part of the time and the fade-out comes
        // after it. With the bar as context object, the timer does nothing if the bar is deleted
        // first.
        QTimer::singleShot(shownMs, this, [this] {
            leaving_ = true;
            fade_.reverse();
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) place();
        return false;
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(fade_.value());
        const auto &scheme = colorScheme(this);
        p.setPen(Qt::NoPen);
        const bool error = tone_ == SnackBarTone::error;
        p.setBrush(QColor::fromRgba(error ? scheme.error : scheme.inverseSurface));
        p.drawRoundedRect(rect(), 4, 4);
        p.setPen(QColor::fromRgba(error ? scheme.onError : scheme.onInverseSurface));
        p.setFont(textTheme(this).bodyMedium);
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
    }

private:
    // Wraps the text in the bar's width less 32, the 16 on each side that `paintEvent` leaves, and
    // grows upward from the bottom margin. A view and host 1000 wide give w = 1000 - 16 - 684 =
    // 300, so the text wraps at 268; text 40 high gives h = 68, while text 20 high stays at the
    // minimum of 48.
    void place() {
        auto *host = parentWidget();
        const QMargins m = snackBarMargins(ViewEnv::viewSize().width());
        const int w = std::max(0, host->width() - m.left() - m.right());
        const QFontMetrics fm(textTheme(this).bodyMedium);
        const int textHeight = fm.boundingRect(QRect(0, 0, std::max(1, w - 32), 10000), Qt::TextWordWrap, text_).height();
        const int h = std::max(48, textHeight + 28);
        setGeometry(m.left(), host->height() - m.bottom() - h, w, h);
    }

    QString text_;
    SnackBarTone tone_;
    Animation fade_;
    bool leaving_ = false;
};

} // namespace

ThemeHost::ThemeHost() = default;

ThemeHost &ThemeHost::instance() {
    static auto *host = new ThemeHost();
    return *host;
}

const Theme &ThemeHost::current() { return theme(); }

double ThemeHost::textScale() { return hosted().theme.textScale; }

// Goes through `hosted()` so that a default scheme nobody has read stays unmade. The styles are
// rebuilt before `ViewEnv` emits its own signal, so its listeners already find the new fonts.
void ThemeHost::setTextScale(double textScale) {
    auto &t = hosted().theme;
    if (t.textScale == textScale) return;
    t.text = TextStyles::make(textScale);
    t.textScale = textScale;
    ViewEnv::setTextScale(textScale);
    emit instance().changed();
}

void ThemeHost::set(const ColorScheme &scheme, double textScale) {
    auto &h = hosted();
    if (!h.schemeSet) {
        // Nobody has read the default: the first scheme set replaces it unseen.
        h.schemeSet = true;
        h.theme.scheme = scheme;
        // With an unchanged scale the work ends here. With another, say 1.2 after the initial 1.0,
        // the code below rebuilds the styles and emits `changed` once; its equality test can't
        // return early, since the scales differ.
        if (h.theme.textScale == textScale) {
            emit instance().changed();
            return;
        }
    }
    auto &t = h.theme;
    if (t.scheme == scheme && t.textScale == textScale) return;
    t.scheme = scheme;
    const bool scaleChanged = t.textScale != textScale;
    if (scaleChanged) t.text = TextStyles::make(textScale);
    t.textScale = textScale;
    // Gaps (ap, mAp) follow the same factor as the text.
    if (scaleChanged) ViewEnv::setTextScale(textScale);
    emit instance().changed();
}

void ThemeHost::setScopedScheme(QWidget *subtree, std::optional<ColorScheme> scheme) {
    auto &map = scopedSchemes();
    if (!scheme) {
        map.erase(subtree);
    } else {
        const bool fresh = !map.count(subtree);
        map[subtree] = *scheme;
        // Connected only when the entry is new, so replacing a scheme adds no second handler. The
        // lambda uses the pointer just as a key and never dereferences the dying widget.
        if (fresh) QObject::connect(subtree, &QObject::destroyed, [subtree] { scopedSchemes().erase(subtree); });
    }
    subtree->update();
}

// The reference points into the map or the store: a later change of scheme shows through it, and
// clearing the scoped entry ends its life, so use it at once. A null context gets the app-wide
// scheme.
const ColorScheme &colorScheme(const QWidget *context) {
    const auto &map = scopedSchemes();
    if (!map.empty()) {
        for (auto *w = context; w; w = w->parentWidget()) {
            if (auto it = map.find(w); it != map.end()) return it->second;
        }
    }
    return theme().scheme;
}

// The context is ignored: a scoped scheme changes colours, not fonts.
const TextStyles &textTheme(const QWidget *) { return hosted().theme.text; }

QColor roleColor(const QWidget *context, uint32_t ColorScheme::*role) {
    return QColor::fromRgba(colorScheme(context).*role);
}

namespace {
// The roles widgets have marked, so a widget carries a small index rather than a pointer to
// member (which a property cannot hold). Only ever grows, by the few fill roles there are.
std::vector<uint32_t ColorScheme::*> &markedRoles() {
    static std::vector<uint32_t ColorScheme::*> roles;
    return roles;
}
constexpr const char *kSurfaceRoleProperty = "novarelSurfaceRole";
constexpr const char *kIconRoleProperty = "novarelIconRole";

// Stores the role's index in `markedRoles`, adding the role on first use: the first role marked
// gets 0, the next different one 1, and marking the first again finds 0. Indexes stay valid
// because nothing is removed or reordered. A null role sets an invalid QVariant, which removes the
// dynamic property.
void markRole(QWidget *widget, const char *property, uint32_t ColorScheme::*role) {
    if (!role) {
        widget->setProperty(property, QVariant());
        return;
    }
    auto &roles = markedRoles();
    auto it = std::find(roles.begin(), roles.end(), role);
    if (it == roles.end()) it = roles.insert(roles.end(), role);
    widget->setProperty(property, static_cast<int>(it - roles.begin()));
}

uint32_t ColorScheme::*markedRoleUnder(const QWidget *context, const char *property) {
    const auto &roles = markedRoles();
    for (auto *w = context; w; w = w->parentWidget()) {
        const QVariant marked = w->property(property);
        if (!marked.isValid()) continue;
        const int index = marked.toInt();
        // An index outside the list counts as unmarked, and the climb goes on to the parent.
        if (index >= 0 && static_cast<std::size_t>(index) < roles.size()) return roles[static_cast<std::size_t>(index)];
    }
    return nullptr;
}
} // namespace

void setSurfaceRole(QWidget *widget, uint32_t ColorScheme::*role) { markRole(widget, kSurfaceRoleProperty, role); }

uint32_t ColorScheme::*surfaceRoleUnder(const QWidget *context) {
    const auto role = markedRoleUnder(context, kSurfaceRoleProperty);
    return role ? role : &ColorScheme::surface;
}

void setIconRole(QWidget *widget, uint32_t ColorScheme::*role) { markRole(widget, kIconRoleProperty, role); }

uint32_t ColorScheme::*iconRoleUnder(const QWidget *context) { return markedRoleUnder(context, kIconRoleProperty); }

QSize appSize(const QWidget *) { return ViewEnv::viewSize(); }
int viewWidth(const QWidget *context) { return appSize(context).width(); }

CommonScaffold *commonScaffoldState(const QWidget *context) {
    for (auto *w = context; w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<CommonScaffold *>(const_cast<QWidget *>(w))) return frame;
    }
    return nullptr;
}

// The map doesn't own the target, and `showNotifier` calls through it, so the target must stay
// valid as long as the widget lives. Registering a widget again replaces its target.
void registerMessageQueueTarget(QWidget *widget, MessageQueueTarget *target) {
    messageTargets()[widget] = target;
    QObject::connect(widget, &QObject::destroyed, [widget] { messageTargets().erase(widget); });
}

void showNotifier(const QWidget *context, const QString &text, std::optional<MessageActionState> actionState) {
    const auto &map = messageTargets();
    for (auto *w = context; w; w = w->parentWidget()) {
        if (auto it = map.find(w); it != map.end()) {
            it->second->message(text, std::move(actionState));
            return;
        }
    }
}

QMargins snackBarMargins(int width) {
    return width < 600 ? QMargins(16, 0, 16, 16) : QMargins(16, 0, width - 316, 16);
}

void showSnackBar(const QWidget *context, const QString &text, SnackBarTone tone, int shownMs) {
    auto *host = OverlayLayer::hostOf(const_cast<QWidget *>(context));
    if (!host) return;
    for (auto *old : host->findChildren<QWidget *>(QLatin1String(kSnackBarName), Qt::FindDirectChildrenOnly)) {
        // Hidden at once because the deletion waits for the event loop; otherwise the old bar
        // could still show together with the new one.
        old->hide(), old->deleteLater();
    }
    new SnackBar(host, text, tone, shownMs);
}

const QMarginsF &listHeaderPadding() {
    static const QMarginsF padding(mAp(16), mAp(24), mAp(8), mAp(8));
    return padding;
}

const QMarginsF &baseInfoEdgeInsets() {
    static const QMarginsF padding(mAp(16), mAp(16), mAp(16), mAp(16));
    return padding;
}

} // namespace novarel
