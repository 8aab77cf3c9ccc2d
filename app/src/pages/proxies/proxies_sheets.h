#pragma once
// The two sheets of the proxies page's menu: the proxies style (one section of choice cards
// per field) and the engine's providers with their updates.
#include "pages/proxies/screens_env.h"
#include "state/cell.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace novarel {

// The body of the Settings sheet: writes proxiesStyleProps field by field.
class ProxiesSetting : public QWidget {
    Q_OBJECT
public:
    explicit ProxiesSetting(state::Container &cells, QWidget *parent = nullptr);
    // The titles of the sections shown now, in order.
    QStringList sectionTitles() const;

private:
    void rebuild();
    state::Container &cells_;
    QVBoxLayout *column_ = nullptr;
    QStringList titles_;
    std::vector<state::Subscription> watches_;
};

// "  ·  12 entries" after the update time; empty count: the time alone; no description at all
// for a provider never updated.
QString providerDescription(const ExternalProvider &provider);

// The list of the engine's providers in two sections, each row with its Sync control.
class ProvidersView : public QWidget {
    Q_OBJECT
public:
    explicit ProvidersView(ProxyScreensEnv env, QWidget *parent = nullptr);
    // Update all: every provider at once; the failures in one dialog.
    QCoro::Task<void> updateProviders();
    // One row's Sync (HTTP providers only).
    QCoro::Task<void> updateProvider(ExternalProvider provider);

private:
    void rebuild();
    ProxyScreensEnv env_;
    QWidget *body_ = nullptr;
    // The accessible name of the Sync control the keyboard was on before its row was made
    // anew or hid behind the progress sign; it gets the focus back when it shows again.
    QString keyboardOn_;
    std::vector<state::Subscription> watches_;
    std::vector<state::Subscription> rowWatches_;
};

} // namespace novarel
