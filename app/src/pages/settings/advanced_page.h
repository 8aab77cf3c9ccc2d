#pragma once
// The advanced configuration page ("/advanced"): a menu of the network, DNS and added-rules
// pages.
#include <QString>
#include <QWidget>

#include <functional>

namespace novarel {

class AdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedPage(std::function<void(const QString &)> push, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    std::function<void(const QString &)> push_;
    QWidget *scaffold_ = nullptr;
};

} // namespace novarel
