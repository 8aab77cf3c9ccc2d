#pragma once
// Shown while start-up and the sign-in check run; it reads no state and stays until the
// router replaces it.
#include "router/overlay_navigation.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace novarel {

class SplashPage : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    explicit SplashPage(std::function<void()> handleBackOrExit, QWidget *parent = nullptr);
    // A back request leads to back-or-exit; the splash itself stays.
    void handleBackRequest() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void()> handleBackOrExit_;
    QLabel *text_;
};

} // namespace novarel
