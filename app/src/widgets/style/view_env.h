#pragma once
// What the shared components read of the app's state: the view size, the text scale and
// the back block. The state layer plugs its cells in through the setters; until then (and
// in tests) the values live here.
#include <QObject>
#include <QSize>

#include <functional>

namespace novarel {

class ViewEnv : public QObject {
    Q_OBJECT
public:
    static ViewEnv &instance();

    // The size of the app's view in logical pixels (the view-size cell).
    static QSize viewSize();
    // The text scale factor of the theme host, clamped to 0.8 .. 1.4.
    static double textScale();
    // The mobile view: a view width of 600 or less, read when a panel or page opens.
    static bool isMobile() { return viewSize().width() <= 600; }

    // Sets or clears the app's back block (window close and the global back action ignored).
    static void setBackBlock(bool on);
    static bool backBlock();

    // Sources; an empty function restores the value kept here. A view size source that
    // answers an empty size (nothing laid out yet) gives way to the size kept here.
    static void setViewSizeSource(std::function<QSize()> source);
    static void setTextScaleSource(std::function<double()> source);
    static void setBackBlockSink(std::function<void(bool)> sink);

    // A plugged-in source tells the components that its value changed (dialogs resize).
    static void notifyChanged() { emit instance().changed(); }

    // The values kept here when no source is plugged in.
    static void setViewSize(QSize size);
    static void setTextScale(double factor);

signals:
    // The value kept here changed (a plugged-in source notifies through its own cell).
    void changed();

private:
    ViewEnv() = default;
};

} // namespace novarel
