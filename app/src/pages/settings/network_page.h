#pragma once
// The network page ("/network"): the system proxy with its bypass list, TUN with its stack,
// and the helper-service row that installs or removes the service TUN needs.
#include "core/helper_service.h"
#include "state/cell.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace novarel {

class ListItem;

// Whether the helper service is installed and running; a tap installs or removes it and then
// restarts the engine.
class ServiceModeItem : public QWidget {
    Q_OBJECT
public:
    explicit ServiceModeItem(QWidget *parent = nullptr);

    ListItem *row() const { return row_; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    std::optional<QString> statusText() const { return _statusText; }

    void _refreshStatus();
    void _handleTap();

    static QString statusLabel(WindowsHelperServiceStatus status);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    QVBoxLayout *layout_;
    QPointer<ListItem> row_;
    std::optional<QString> _statusText;
    bool _loading = true;
    bool _busy = false;
    // Each load carries a number; only the newest one stores its text.
    int loadSerial_ = 0;
};

class NetworkPage : public QWidget {
    Q_OBJECT
public:
    explicit NetworkPage(state::Container &cells, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    QWidget *scaffold_ = nullptr;
};

} // namespace novarel
