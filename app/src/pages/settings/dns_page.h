#pragma once
// The DNS page ("/dns"): the override switch, the overlay's DNS section and its fallback
// filter, and a reset of the section to its defaults.
#include "state/cell.h"

#include <QWidget>

namespace novarel {

class DnsPage : public QWidget {
    Q_OBJECT
public:
    explicit DnsPage(state::Container &cells, QWidget *parent = nullptr);
    // Asks, then replaces the DNS section with its defaults (override flag and the rest kept).
    void handleReset();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    QWidget *scaffold_ = nullptr;
};

} // namespace novarel
