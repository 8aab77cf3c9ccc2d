#pragma once
// The application settings page ("/application-settings"): language, theme, the loopback
// tool, theme mode and the app's own switches.
#include "state/cell.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace novarel {

// The language row's label of a stored locale text: "Default" for none, the language's name
// for the two the app speaks, the text itself otherwise.
QString localeLabel(const std::optional<std::string> &locale);

class ApplicationSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ApplicationSettingsPage(state::Container &cells, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    QWidget *scaffold_ = nullptr;
};

} // namespace novarel
