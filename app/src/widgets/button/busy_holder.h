#pragma once
// The place of a button that waits (on the panel, on a download): while it waits the button
// is disabled, and Qt passes the focus of a widget being disabled on to whatever follows it in
// the window, where the next Return presses something else. The holder keeps the keyboard for
// the button instead: it takes the focus for the wait, reads as the busy button, and hands the
// focus back to the button when the wait ends, also when a dialog or message shown meanwhile
// gives the focus back to the holder later. A holder given the focus while its button is
// disabled (a wait that left nothing more to do) reads as that button, dimmed.
#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace novarel {

class BusyHolder : public QWidget {
    Q_OBJECT
public:
    explicit BusyHolder(QWidget *parent = nullptr);
    // A holder that lays out just `button`, for a button placed on its own (an app bar action).
    static BusyHolder *around(QAbstractButton *button);
    bool busy() const { return busy_; }
    // The button the holder keeps the focus for; its name is the holder's name.
    QAbstractButton *heldButton() const { return held_; }
    void setHeldButton(QAbstractButton *button);
    // Turns the wait on or off, disabling the button meanwhile; the focus stays here.
    void setWaiting(bool busy);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QPointer<QAbstractButton> held_;
    bool busy_ = false;
};

} // namespace novarel
