#pragma once
// Per-application access control over a working copy of the stored settings: the mode and
// filters in a settings sheet, select-all, the intelligent selection, and the selection to and
// from the clipboard; Save writes the copy, and back asks before dropping unsaved changes.
// No screen opens it on this platform, whose application list is always empty.
#include "pages/access/access_logic.h"
#include "pages/tool_page_hooks.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QHBoxLayout;

namespace novarel {

class CommonScaffold;
class FadeRotationScaleBox;
class FilledButton;
class DisabledMask;

class AccessPage : public QWidget {
    Q_OBJECT
public:
    explicit AccessPage(ToolPageEnv env, QWidget *parent = nullptr);
    ~AccessPage() override;

    AccessControlProps working() const;
    AccessControlProps stored() const;
    bool hasChanges() const;
    bool packagesLoaded() const { return loaded_; }
    FilledButton *saveButton() const { return save_; }
    QLabel *banner() const { return banner_; }
    QString selectedChipText() const;
    QWidget *selectAllButton() const;
    bool showsNoData() const;
    CommonScaffold *scaffold() const { return scaffold_; }

    void handleSave();
    QCoro::Task<bool> handleBack();
    void handleToggle();
    void handleSelectAll();
    void exportToClipboard();
    void importFromClipboard();
    QCoro::Task<void> intelligentSelected();
    void openSettings();
    // Replaces the working copy (every control goes through here).
    void updateWorking(const std::function<AccessControlProps(const AccessControlProps &)> &change);

private:
    void refresh();
    QCoro::Task<void> loadPackages();

    ToolPageEnv env_;
    List<Package> packages_;
    bool loaded_ = false;
    CommonScaffold *scaffold_ = nullptr;
    FilledButton *save_ = nullptr;
    QLabel *banner_ = nullptr;
    QLabel *count_ = nullptr;
    DisabledMask *body_ = nullptr;
    QStackedWidget *listArea_ = nullptr;
    QWidget *rowsHost_ = nullptr;
    FadeRotationScaleBox *fab_ = nullptr;
    std::optional<bool> fabShowsCancel_;
    std::vector<state::Subscription> watches_;
};

// The settings sheet's body: mode, sort, sources and the exclude-self switch, each editing
// the working copy at once.
class AccessControlPanel : public QWidget {
    Q_OBJECT
public:
    AccessControlPanel(state::Container *cells, QWidget *parent = nullptr);

private:
    void rebuild();
    state::Container *cells_;
    state::Subscription watch_;
    QWidget *content_ = nullptr;
};

} // namespace novarel
