#pragma once
// The basic configuration page ("/config"): the engine's general settings, the port row that
// opens the port dialog, and the rows the cloud settings may hide.
#include "pages/settings/validators.h"
#include "state/cell.h"
#include "widgets/dialog/dialogs.h"
#include "motion/animation.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QVBoxLayout;

namespace novarel {

class CommonExpandIcon;

class OutlinedField;
class IconButton;

// The general rows in page order, each left out when its cloud flag says so.
class GeneralItemsView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralItemsView(state::Container &cells, QWidget *parent = nullptr);
    void rebuild();

private:
    state::Container &cells_;
    QVBoxLayout *layout_;
    QWidget *list_ = nullptr;
    QPointer<QWidget> secret_;
    state::Subscription visibilityWatch_;
    state::Subscription controllerWatch_;
};

class ConfigPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPage(state::Container &cells, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    class BaseScaffold *scaffold_ = nullptr;
};

// The five listening ports, edited together.
class _PortDialog : public CommonDialog {
    Q_OBJECT
public:
    explicit _PortDialog(state::Container &cells, QWidget *parent = nullptr);

    OutlinedField *field(settings::PortField which) const { return fields_[static_cast<std::size_t>(which)]; }
    bool showMore() const { return _showMore; }
    // The turning arrow of the expand button.
    CommonExpandIcon *expandIcon() const;
    // The height the hidden ports take now: 0 collapsed, their full height expanded, in
    // between while the column grows or shrinks.
    int moreHeight() const;
    void _handleMore();
    // Checks all five fields; on success writes them in one change and closes.
    bool _handleUpdate();
    void _handleReset();

private:
    _PortDialog(state::Container &cells, QWidget *form, QList<QWidget *> actions);
    settings::PortTexts texts() const;
    void applyShowMore();
    void applyMoreHeight();

    state::Container &cells_;
    std::array<OutlinedField *, settings::portFieldCount> fields_{};
    QWidget *more_ = nullptr;
    IconButton *expand_ = nullptr;
    bool _showMore = false;
    Animation expandAnimation_;
};

} // namespace novarel
