#pragma once
// Small parts the invitation, ticket and user-centre screens share: text that is always
// plain and follows the theme, a rounded surface card, a button that turns into a progress
// ring while its action runs, and the scrolling column these screens lay out in.
#include "common/color/color_scheme.h"
#include "models/design_tokens.h"
#include "widgets/button/busy_holder.h"
#include "widgets/button/buttons.h"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;
class QScrollArea;

namespace novarel {

class CommonCircleLoading;

// A label that never reads its text as markup, in a text style and a colour role of the
// current scheme (re-read when the theme changes).
class RoleLabel : public QLabel {
    Q_OBJECT
public:
    RoleLabel(const QString &text, QFont font, uint32_t ColorScheme::*role = nullptr, QWidget *parent = nullptr);
    void setRole(uint32_t ColorScheme::*role);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    uint32_t ColorScheme::*role_;
};

// A one-line plain label cut with an ellipsis to the width it gets.
class ElidedLabel : public RoleLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, QFont font, uint32_t ColorScheme::*role = nullptr, QWidget *parent = nullptr);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString full_;
};

struct AccountCardStyle {
    double radius = tokens::radius::large;
    int padding = tokens::space::lg;
    int spacing = tokens::space::md;
};
inline const AccountCardStyle kAccountCardStyle{};

// The column of cards the account screens scroll.
struct AccountColumnStyle {
    int maxWidth = 720;
    int padding = tokens::space::lg;
    int spacing = tokens::space::md;
};
inline const AccountColumnStyle kAccountColumnStyle{};

struct ChoiceChipStyle {
    int height = 32;
    int paddingX = tokens::space::md;
    double radius = tokens::radius::small;
    int checkSize = 18;
    int checkShift = 2;    // the check mark stands this far into the start padding
    int checkGap = 6;      // the room the check mark takes beside the text, counted for the size
    int checkTextGap = 4;  // from the check mark to the text, as painted
    int focusStroke = 2;
};
inline const ChoiceChipStyle kChoiceChipStyle{};

// A rounded card in a surface role; its children go in body().
class AccountCard : public QWidget {
    Q_OBJECT
public:
    explicit AccountCard(uint32_t ColorScheme::*role = nullptr, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return body_; }
    void setRole(uint32_t ColorScheme::*role);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *body_;
    uint32_t ColorScheme::*role_;
};

// A button that is disabled and shows a small progress ring in its place while busy.
class BusySlot : public BusyHolder {
    Q_OBJECT
public:
    explicit BusySlot(QAbstractButton *button, int ringSize = 16, QWidget *parent = nullptr);
    void setBusy(bool busy);
    QAbstractButton *button() const { return button_; }

private:
    QAbstractButton *button_;
    CommonCircleLoading *ring_;
};

// A choice chip: checkable, painted, a check mark while chosen; Space and Enter choose it.
class ChoiceChip : public PaintedControl {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hovered_ = false;
};

// A vertically scrolling column, padded 16, at most maxWidth wide and centred; gives the
// column's layout.
QScrollArea *accountColumn(QVBoxLayout **layout, int maxWidth = kAccountColumnStyle.maxWidth);

} // namespace novarel
