#pragma once
// Shown whenever a start-up error is recorded, and as the only page of the fallback
// application when the process entry's own steps fail.
#include "router/overlay_navigation.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace novarel {

class InitErrorScreen : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    // `error` is the error's text form.
    InitErrorScreen(QString error, std::function<void()> handleBackOrExit, QWidget *parent = nullptr);
    // The screen of the fallback application, which carries nothing else: the app's texts are
    // English from here on, whatever language start-up had loaded before it failed.
    static InitErrorScreen *forFallbackApp(QString error, std::function<void()> close, QWidget *parent = nullptr);

    // A back request leads to back-or-exit; the screen itself stays.
    void handleBackRequest() override;
    QString errorDetails() const { return error_; }
    // Puts exactly the error's text on the clipboard, then tells so in a message bar.
    void copyToClipboard();
    // The message bar's text while it is shown; empty otherwise.
    QString snackBarText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void applyColors();

    QString error_;
    std::function<void()> handleBackOrExit_;
    QLabel *appBarTitle_;
    QLabel *title_;
    QLabel *description_;
    QLabel *details_;
    QPushButton *copy_;
};

} // namespace novarel
