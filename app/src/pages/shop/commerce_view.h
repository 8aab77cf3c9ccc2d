#pragma once
// What the shop and order screens share: the navigation they use, the display values of the
// commerce records (money, periods, statuses with their tag colours) and the small parts they
// are built from (the feature list, the titled section card, label/value rows).
#include "enum/commerce_enums.h"
#include "models/commerce.h"
#include "state/cell.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace novarel {

struct ColorScheme;
class BusyButton;
class TextButton;

// The cells and the navigation of the commerce screens.
struct CommerceEnv {
    state::Container *cells = nullptr;
    std::function<void(const QString &)> go;
    std::function<void(const QString &)> push;
    std::function<void(const QString &)> replace;
    std::function<bool()> canPop;
    std::function<void()> pop;
};

// ---- Routes ----

// A trade number as it enters a route's query: percent-encoded whole, so that "&", "+" or
// "#" in it cannot add members or change the number the next screen reads.
QString encodedTradeNo(const std::string &tradeNo);
QString orderDetailRoute(const std::string &tradeNo);
QString paymentRoute(const std::string &tradeNo);
QString checkoutRoute(const std::string &url, const std::string &tradeNo);
QString orderConfirmRoute(std::int64_t planId);

// ---- Display values ----

// The guest configuration's sign once loaded, else "¥".
QString currencySign(state::Container &cells);
QString money(std::int64_t cents, const QString &sign);
// "-" before the money of a deduction.
QString deduction(std::int64_t cents, const QString &sign);
QString periodLabel(OrderPeriod period);
QString statusLabel(OrderStatus status);
struct StatusColors {
    QColor background;
    QColor text;
};
StatusColors statusColors(const ColorScheme &scheme, OrderStatus status);
// Outside text shown as it is, never as markup.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);

// ---- Parts ----

// One row per feature: a check (supported) or a struck-through dimmed cross (not).
class FeatureList : public QWidget {
    Q_OBJECT
public:
    explicit FeatureList(const std::vector<PlanFeature> &features, QWidget *parent = nullptr);
};

// A choice among a few (a billing cycle, a way to pay): its content over the surface with an
// outline, or over the primary container with a primary border twice as wide when chosen.
// Pressed by a click, Space or Enter; checked while chosen, for screen readers.
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceTile(QWidget *content, bool selected, const QString &accessibleName, QWidget *parent = nullptr);
    // The colour the content's texts and icons take: on-primary-container (chosen) or
    // on-surface.
    QColor textColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Which tile is chosen is the screen's to say: a press asks, it does not toggle.
    void nextCheckState() override {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    uint32_t ColorScheme::*contentRole() const;
    void applyColors();
    QWidget *content_;
    bool hovered_ = false;
};

// The status tag of an order status, in the scheme's colours for it.
QWidget *orderStatusTag(OrderStatus status, QWidget *parent = nullptr);

// An outlined card holding a column; gives the column's layout.
QWidget *outlinedCard(QVBoxLayout **layout, QWidget *parent = nullptr);
// A card with a title row above label/value rows (added to the given layout).
QWidget *sectionCard(const QString &title, QVBoxLayout **rows, QWidget *parent = nullptr);
// An order's "plan info" card: the plan's name, the billing cycle and, with a plan, its traffic
// quota.
QWidget *orderPlanCard(const Order &order, QWidget *parent = nullptr);
// The shared label/value row (InfoRow); its value also in the medium title style, bold, when
// emphasised.
QWidget *valueRow(const QString &label, const QString &value, bool highlight = false, bool emphasised = false,
                  QWidget *trailing = nullptr);
// A thin divider in the outline-variant colour.
QWidget *divider(QWidget *parent = nullptr);
// The icon beside an order number that puts the number on the clipboard and says "Copied"
// once it did; its tip names what it does, not what it did.
QWidget *tradeNoCopyButton(QWidget *context, const std::string &tradeNo);
// A centred column with a text in the error colour and a tonal retry button.
QWidget *errorWithRetry(const QString &text, std::function<void()> retry, QWidget *parent = nullptr);
// The loading star, centred.
QWidget *centredLoading(QWidget *parent = nullptr);
// A centred text.
QWidget *centredText(const QString &text, QWidget *parent = nullptr);
// A scroll area with no frame and no tab stop of its own around a column at most `maxWidth`
// wide; gives the column's layout.
QWidget *scrollingColumn(int maxWidth, QVBoxLayout **layout, QWidget *parent = nullptr);
// The "price details" card of an order: subtotal, each deduction above 0, the handling fee
// (when `withFee`), a divider and the total, which the rows above add up to.
QWidget *priceDetailsCard(const PaymentFigures &figures, const QString &sign, bool withFee, QWidget *parent = nullptr);

} // namespace novarel
