#pragma once
// While shown, blocks the back action and the window's close button.
#include <QWidget>

#include <functional>

namespace novarel {

class SystemBackBlock : public QWidget {
    Q_OBJECT
public:
    explicit SystemBackBlock(QWidget *child, QWidget *parent = nullptr);
    ~SystemBackBlock() override;

    // AppController::backBlock and AppController::unBackBlock, set once by the app.
    static void setHooks(std::function<void()> backBlock, std::function<void()> unBackBlock);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void block();
    void unblock();
    bool blocking_ = false;
};

} // namespace novarel
