#pragma once
// The settings row `ListItem`, whose tap behaviour comes from its delegate, the section
// header, sections, the settings list view and the selectable row of the rules page. The
// row's layout and painting are free functions so that item delegates of long lists paint
// the very same row.
#include "widgets/text/window_retexting.h"
#include "common/color/color_scheme.h"
#include "widgets/style/text_theme.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QScrollArea;

namespace novarel {

struct ListItemStyle {
    QMargins contentPadding{16, 0, 24, 0};
    int minVerticalPadding = 12;
    int horizontalTitleGap = 16;
    int minLeadingWidth = 24;
    int oneLineHeight = 56;
    int twoLineHeight = 72;
    int subtitleGap = 0;
};
inline const ListItemStyle kListItemStyle{};

// ---- Painting a row without widgets ----

enum class RowDecoration { none, switch_, radio, checkBox, icon };

struct ListItemPaint {
    QString title;
    QString subtitle;
    RowDecoration leading = RowDecoration::none;
    RowDecoration trailing = RowDecoration::none;
    double leadingValue = 0;  // switch/radio progress, check box 0 or 1
    double trailingValue = 0;
    std::string leadingIcon;
    std::string trailingIcon;
    std::optional<QMargins> contentPadding;
    std::optional<int> horizontalTitleGap;
    // Room kept for a leading or trailing part that paints itself (a child widget).
    std::optional<QSize> leadingSize;
    std::optional<QSize> trailingSize;
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
};

struct ListItemLayout {
    QRect leading;
    QRect title;
    QRect subtitle;
    QRect trailing;
    int height = 0;
};

// The natural size of a decoration (radio 20, switch 60 x 40, check box 24, icon 24).
QSize decorationSize(RowDecoration decoration);
// Places a row of the given width; sizes of absent parts are empty.
ListItemLayout layoutListItem(int width, QSize leading, QSize trailing, const QString &title, const QString &subtitle,
                              const TextStyles &text, std::optional<QMargins> contentPadding = std::nullopt,
                              std::optional<int> horizontalTitleGap = std::nullopt);
// Paints the row into rect (text, decorations and the hover layer).
void paintListItem(QPainter &p, const QRect &rect, const ListItemPaint &row, const ColorScheme &scheme,
                   const TextStyles &text);

// ---- Delegates ----

using Validator = std::function<std::optional<QString>(const QString &)>;

// No behaviour of its own: the row runs its onTap.
struct Delegate {};

struct InputDelegate {
    QString title;
    QString value;
    QString suffixText;
    std::optional<QString> resetValue;
    Validator validator;
    std::function<void(std::optional<QString>)> onChanged;
};

// Options compared by index; `make` builds it from typed values.
struct OptionsDelegate {
    QString title;
    QStringList labels;
    std::optional<int> value;
    std::function<void(std::optional<int>)> onChanged;

    template <class T>
    static OptionsDelegate make(QString title, std::vector<T> options, std::optional<T> value,
                                std::function<QString(const T &)> textBuilder,
                                std::function<void(std::optional<T>)> onChanged) {
        OptionsDelegate d;
        d.title = std::move(title);
        for (std::size_t i = 0; i < options.size(); ++i) {
            d.labels << textBuilder(options[i]);
            if (value && options[i] == *value && !d.value) d.value = static_cast<int>(i);
        }
        d.onChanged = [options = std::move(options), cb = std::move(onChanged)](std::optional<int> i) {
            if (!cb) return;
            if (i && *i >= 0 && static_cast<std::size_t>(*i) < options.size()) cb(options[*i]);
            else cb(std::nullopt);
        };
        return d;
    }
};

struct OpenDelegate {
    // Builds the sub page when the row is tapped.
    std::function<QWidget *()> page;
    std::optional<double> maxWidth;
    bool blur = true;
    std::function<void(std::optional<QVariant>)> onChanged;
};

struct SwitchDelegate {
    bool value = false;
    std::function<void(bool)> onChanged;
};

// One choice of a radio group: `selected` is the group's verdict; the radio reports a click
// through onRadioChanged (false when a selected, toggleable radio is clicked again).
struct RadioDelegate {
    bool selected = false;
    std::function<void()> onTap;
    std::function<void(bool)> onRadioChanged;
};

using ListDelegate = std::variant<Delegate, InputDelegate, OptionsDelegate, OpenDelegate, SwitchDelegate, RadioDelegate>;

struct ListItemProps {
    QWidget *leading = nullptr;
    QString title;
    QString subtitle;
    std::optional<QMargins> contentPadding;
    QWidget *trailing = nullptr;
    ListDelegate delegate = Delegate{};
    std::optional<int> horizontalTitleGap;
    std::function<void()> onTap;
};

class ListItem : public QWidget {
    Q_OBJECT
public:
    explicit ListItem(ListItemProps props, QWidget *parent = nullptr);

    const ListItemProps &props() const { return props_; }
    // Shows new props in place: the row keeps its place, its focus and, while it stays a
    // switch row, its switch.
    void setProps(ListItemProps props);
    QWidget *leadingWidget() const { return leading_; }
    QWidget *trailingWidget() const { return trailing_; }
    // Runs the row's tap as its delegate says.
    void activate();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ListItemLayout computeLayout(int width) const;
    void applyProps(class CommonSwitch *reuse);
    // The radio row above or below this one in its group, going round; none outside a group.
    ListItem *neighbourOption(bool next) const;
    ListItemProps props_;
    QPointer<QWidget> leading_;
    QPointer<QWidget> trailing_;
    bool hovered_ = false;
    bool pressed_ = false;
};

// ---- Header, sections and list ----

// The row's title and subtitle are the catalogue texts in the current language, after every
// change too (a subtitle of none keeps the row's own).
void retextFromCatalogue(ListItem *row, CatalogueText title, CatalogueText subtitle = nullptr);

class ListHeader : public QWidget {
    Q_OBJECT
public:
    ListHeader(const QString &title, QList<QWidget *> actions, QMarginsF padding, QWidget *parent = nullptr);
    // The title is the catalogue text in the current language, after every change too.
    ListHeader(CatalogueText title, QList<QWidget *> actions, QMarginsF padding, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QSize sizeHint() const override;
    const QMarginsF &padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QMarginsF padding_;
};

// A hairline between two rows.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What a section consists of, in order.
struct SectionEntry {
    enum Kind { header, item, divider };
    Kind kind;
    int index = -1; // the item's index for items
    bool operator==(const SectionEntry &) const = default;
};
std::vector<SectionEntry> sectionEntries(int itemCount);
// The header's padding: listHeaderPadding, with the top ap(8) for the first section.
QMarginsF sectionHeaderPadding(bool isFirst);

// The header and the items with dividers between them; nothing for no items.
QList<QWidget *> generateSection(const QList<QWidget *> &items, const QString &title, bool isFirst = false);
// The prepared widgets in one vertically scrolling list with 16 below the last.
QScrollArea *generateListView(const QList<QWidget *> &widgets, QWidget *parent = nullptr);

struct SelectedListItemStyle {
    double radius = 18;
    QMargins margin{16, 4, 16, 4};
    int paddingX = 16;
    int checkBox = 24;
};
inline const SelectedListItemStyle kSelectedListItemStyle{};

// The selectable row of the rules page: a filled card, a title and a round check box.
class CommonSelectedListItem : public QWidget {
    Q_OBJECT
public:
    CommonSelectedListItem(bool isSelected, const QString &title, std::function<void()> onSelected,
                           std::function<void()> onPressed, QWidget *parent = nullptr);
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool selected_;
    QString title_;
    std::function<void()> onPressed_;
    class CommonCheckBox *check_;
};

} // namespace novarel
