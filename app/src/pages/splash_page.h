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

// The app's small circular progress indicator, in the primary colour.
class CircleLoading : public QWidget {
    Q_OBJECT
public:
    explicit CircleLoading(int diameter = 28, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int diameter_;
    double turn_ = 0.0;
};

} // namespace novarel
