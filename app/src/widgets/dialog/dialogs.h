#pragma once
// The frame of every dialog (`CommonDialog`), the three recurring dialogs and the one way to
// present them (`showCommonDialog`): an overlay route on the nearest page stack with a fade
// and scale, a dimmed and blurred barrier, resolving to the value the dialog closes with, or
// to none when it is dismissed.
#include "l10n/local_text.h"
#include "models/connection.h"
#include "widgets/list/list_item.h"

#include <QPointer>
#include <QWidget>
#include <QCoroTask>

#include <QVariant>
#include <optional>
#include <utility>

class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace novarel {

struct DialogStyle {
    double radius = 28;
    int padding = 24;
    int titleGap = 16;
    int actionsGap = 24;
    int actionSpacing = 8;
    int viewMargin = 40;    // the content is the view minus this, at most maxContentWidth
    int maxContentWidth = 300;
    int maxContentHeight = 500;
};
inline const DialogStyle kDialogStyle{};

// The content area of a dialog in a view of the given size.
struct DialogContentSize {
    int width;
    int maxHeight;
    bool operator==(const DialogContentSize &) const = default;
};
DialogContentSize dialogContentSize(QSize view);

struct CommonDialogProps {
    // Read again when the language changes while the dialog is open.
    LocalText title;
    QWidget *child = nullptr;
    QList<QWidget *> actions; // empty: no action row
    std::optional<QMargins> contentPadding;
};

class CommonDialog : public QWidget {
    Q_OBJECT
public:
    explicit CommonDialog(CommonDialogProps props, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }
    QScrollArea *scrollArea() const { return scroll_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyViewSize();
    void retext();
    LocalText title_;
    QWidget *child_;
    QScrollArea *scroll_;
    QWidget *titleLabel_;
    QMargins contentPadding_;
};

struct DialogOptions {
    bool dismissible = true;
    bool filter = true; // blur what lies behind with commonFilter
};

// Presents the dialog over the nearest page stack of the context and resolves with the value
// it closes with; none when dismissed or when there is no window to show it in.
QCoro::Task<std::optional<QVariant>> showCommonDialog(QWidget *context, QWidget *dialog, DialogOptions options = {});

// Closes the dialog (or any overlay route) holding the widget with a value.
void closeDialog(QWidget *inside, std::optional<QVariant> result);

template <class T> std::optional<T> resultAs(const std::optional<QVariant> &result) {
    if (!result) return std::nullopt;
    if (!result->canConvert<T>()) return std::nullopt;
    return result->value<T>();
}

// An outlined text field of 1 to maxLines lines that grows with its text, with an optional
// label, suffix and the validator's message below it.
class OutlinedField : public QWidget {
    Q_OBJECT
public:
    OutlinedField(const QString &text, int maxLines, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setSuffix(const QString &suffix);
    void setValidator(Validator validator) { validator_ = std::move(validator); }
    QString text() const;
    QPlainTextEdit *editor() const { return edit_; }
    // Runs the validator and shows its message; true when the text passes.
    bool validate();
    std::optional<QString> error() const { return error_; }
    // Validate on user interaction: messages appear once the user has typed.
    void setAutovalidate(bool on) { autovalidate_ = on; }
    QSize sizeHint() const override;

signals:
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    int textHeight() const;
    // The room the message under the box takes at a width, wrapped; 0 without one.
    int errorHeight(int width) const;
    QPlainTextEdit *edit_;
    QString label_;
    QString suffix_;
    Validator validator_;
    std::optional<QString> error_;
    int maxLines_;
    bool autovalidate_ = false;
    bool touched_ = false;
};

struct InputDialogProps {
    LocalText title;
    QString value;
    QString suffixText;
    std::optional<QString> resetValue;
    Validator validator;
};

// Edits one text; closes with the text (QString) when it passes, or with resetValue.
class InputDialog : public CommonDialog {
    Q_OBJECT
public:
    explicit InputDialog(InputDialogProps props, QWidget *parent = nullptr);
    OutlinedField *field() const { return field_; }
    QWidget *resetButton() const { return reset_; }
    QWidget *submitButton() const { return submit_; }

private:
    void handleUpdate();
    InputDialog(InputDialogProps props, OutlinedField *field, QWidget *reset, QWidget *submit);
    InputDialogProps props_;
    OutlinedField *field_;
    QWidget *reset_;
    QWidget *submit_;
};

// Adds or edits a list value (closes with QString) or a map entry (closes with
// std::pair<QString, QString>). Its inputs are described by the models' `Field`.
class AddDialog : public CommonDialog {
    Q_OBJECT
public:
    AddDialog(LocalText title, std::optional<Field> keyField, Field valueField, QWidget *parent = nullptr);
    OutlinedField *keyEdit() const { return key_; }
    OutlinedField *valueEdit() const { return value_; }
    QWidget *confirmButton() const { return confirm_; }
    // The check of a field: its own validator first, then the empty-text rule.
    static std::optional<QString> check(const QString &text, const Validator &own, const QString &name);

private:
    AddDialog(LocalText title, std::optional<Field> keyField, Field valueField, OutlinedField *key,
              OutlinedField *value, QWidget *confirm);
    void submit();
    bool hasKey_;
    OutlinedField *key_;
    OutlinedField *value_;
    QWidget *confirm_;
};

// Picks one of the labels; closes with the chosen index (int), or none when the selected
// radio is toggled off.
class OptionsDialog : public CommonDialog {
    Q_OBJECT
public:
    OptionsDialog(LocalText title, const QStringList &labels, std::optional<int> value, QWidget *parent = nullptr);
    QList<ListItem *> rows() const { return rows_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Built {
        QWidget *list = nullptr;
        QList<ListItem *> rows;
    };
    static Built build(const QStringList &labels, std::optional<int> value);
    OptionsDialog(LocalText title, Built built, std::optional<int> value);
    QList<ListItem *> rows_;
    std::optional<int> value_;
};

} // namespace novarel
