/*
 * Turns a wrapper widget's visibility into calls of two process-wide hooks. Show and hide events
 * only queue a zero-delay call; block and unblock then compare the visibility of that moment with
 * blocking_, so one instance never runs the same hook twice in a row. The hooks are looked up when
 * called, and an empty one is skipped while blocking_ still changes.
 */
#include "manager/system_back_block.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {
std::function<void()> &blockHook() {
    static std::function<void()> hook;
    return hook;
}
std::function<void()> &unblockHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SystemBackBlock::setHooks(std::function<void()> backBlock, std::function<void()> unBackBlock) {
    blockHook() = std::move(backBlock);
    unblockHook() = std::move(unBackBlock);
}

SystemBackBlock::SystemBackBlock(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

// Bound to qApp because a call bound to this widget would be dropped with it.
SystemBackBlock::~SystemBackBlock() {
    // Cleared after the next frame also when the element goes away while shown.
    if (blocking_) QTimer::singleShot(0, qApp, [] {
            if (unblockHook()) unblockHook()();
        });
}

void SystemBackBlock::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // After the frame in which it is first shown.
    QTimer::singleShot(0, this, &SystemBackBlock::block);
}

void SystemBackBlock::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    QTimer::singleShot(0, this, &SystemBackBlock::unblock);
}

void SystemBackBlock::block() {
    // Shown and hidden again before the queued call runs, the widget stops here and no hook fires.
    if (blocking_ || !isVisible()) return;
    blocking_ = true;
    if (blockHook()) blockHook()();
}

void SystemBackBlock::unblock() {
    if (!blocking_ || isVisible()) return;
    blocking_ = false;
    if (unblockHook()) unblockHook()();
}

} // namespace novarel
