#pragma once
// The window event layer of the root view, the app's own title bar and the container that
// places the title bar above the page.
#include "channels/window_ext.h"
#include "models/settings.h"
#include "manager/window_control.h"
#include "widgets/button/buttons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace novarel {

// What the layer calls and watches outside itself.
struct WindowManagerHooks {
    std::function<void()> handleBackOrExit;
    std::function<void()> handleExit;
    std::function<void()> savePreferencesDebounce;
    // Reads and replaces the stored window settings (windowSettingProvider).
    std::function<WindowProps()> readWindowProps;
    std::function<void(const WindowProps &)> writeWindowProps;
    // Watches the start-at-login setting; the answer ends the watch.
    std::function<std::function<void()>(std::function<void(bool)>)> watchAutoLaunch;
    // Brings the start-at-login entry in line (AutoLaunch::updateStatus).
    std::function<void(bool)> updateAutoLaunch;
    // Lines that go to the console and the in-app list, not to the log file.
    std::function<void(const QString &)> log;
};

class WindowManager : public QWidget, public WindowExtListener {
    Q_OBJECT
public:
    WindowManager(QWidget *child, WindowControl *control, WindowManagerHooks hooks, QWidget *parent = nullptr);
    ~WindowManager() override;

    void onShouldTerminate() override;

private:
    void onClose();
    void onFocus();
    void onMinimize();
    void onRestore();
    void onResized();
    void onMoved();

    QPointer<WindowControl> control_;
    WindowManagerHooks hooks_;
    std::function<void()> unwatchAutoLaunch_;
};

// One icon button of the title bar; draws its own glyph.
class WindowHeaderButton : public PaintedControl {
    Q_OBJECT
public:
    enum class Glyph { pin, pinFilled, minimize, maximize, restore, close };
    WindowHeaderButton(Glyph glyph, const QString &tip, QWidget *parent = nullptr);
    void setGlyph(Glyph glyph, const QString &tip);
    Glyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    Glyph glyph_;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

class WindowHeader : public QWidget {
    Q_OBJECT
public:
    WindowHeader(WindowControl *control, std::function<void()> handleBackOrExit, QWidget *parent = nullptr);

    bool isMaximized() const { return maximized_; }
    bool isAlwaysOnTop() const { return alwaysOnTop_; }
    WindowHeaderButton *pinButton() const { return pin_; }
    WindowHeaderButton *maximizeButton() const { return maximize_; }

    void toggleMaximize();
    void togglePin();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readState();
    void retranslate();

    QPointer<WindowControl> control_;
    std::function<void()> handleBackOrExit_;
    bool maximized_ = false;
    bool alwaysOnTop_ = false;
    WindowHeaderButton *pin_;
    WindowHeaderButton *minimize_;
    WindowHeaderButton *maximize_;
    WindowHeaderButton *close_;
};

class WindowHeaderContainer : public QWidget {
    Q_OBJECT
public:
    WindowHeaderContainer(QWidget *page, WindowControl *control, std::function<void()> handleBackOrExit,
                          QWidget *parent = nullptr);
    WindowHeader *header() const { return header_; }

private:
    WindowHeader *header_;
};

} // namespace novarel
